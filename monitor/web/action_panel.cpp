/*
 * Builds the status page's action form as HTML. It makes a select of this machine's applications
 * that have a numeric id, then one fieldset per action with a button whose data-action names it.
 * All of it sits inside a section that carries the page's token for the script to send back. The
 * text limits and the silence minutes bound come from the same constants withActionBody checks, so
 * the browser refuses what the server would refuse.
 */
#include "monitor/web/action_panel.h"

#include "channel/message.h"
#include "monitor/web/action_request.h"
#include "monitor/web/status_page.h"
#include "settings/notify_id.h"

namespace tolvar::web {

std::string actionPanelHtml(const std::vector<AppStatus>& apps, const std::string& token) {
    // The token goes into an attribute value, so it is escaped like every other inserted text.
    std::string html = "<section id=\"actions\" data-token=\"" + escapeHtml(token) +
                       "\">\n<h2>操作</h2>\n<form id=\"action-form\">\n<p><label>ｱﾌﾟﾘｹｰｼｮﾝ <select name=\"app\">\n";
    for (const AppStatus& app : apps) {
        const auto id = settings::applicationIdOf(app.id);
        // An application whose id gives no number is left out, since an action path needs a
        // numeric id.
        if (!id) continue;
        html += "<option value=\"" + std::to_string(*id) + "\">" + escapeHtml(app.id) + " " + escapeHtml(app.name) +
                "</option>\n";
    }
    // maxlength counts characters while the server counts bytes, so dividing by three keeps a text
    // of three-byte characters within the limit: 333 such characters are 999 bytes, under 1000.
    const std::string textLimit = std::to_string(kMaxActionTextBytes / 3);  // characters of three bytes each
    html += "</select></label></p>\n"
            "<fieldset><legend>保守</legend>\n"
            "<label>分 <input name=\"minutes\" type=\"number\" min=\"1\" max=\"" +
            std::to_string(channel::kMaxSilenceMinutes) +
            "\" value=\"60\" required></label>\n"
            "<label>理由 <input name=\"reason\" maxlength=\"" + textLimit +
            "\"></label>\n"
            "<button type=\"button\" data-action=\"silence\">保守を始める</button>\n"
            "<button type=\"button\" data-action=\"unsilence\">保守を終える</button>\n</fieldset>\n"
            "<fieldset><legend>ﾄﾙﾊﾞｰの確認</legend>\n"
            "<label>ｺﾒﾝﾄ <input name=\"comment\" maxlength=\"" + textLimit +
            "\"></label>\n"
            "<button type=\"button\" data-action=\"acknowledge\">確認する</button>\n</fieldset>\n"
            "<fieldset><legend>再起動</legend>\n"
            "<button type=\"button\" data-action=\"restart\">今すぐ再起動</button>\n</fieldset>\n"
            "<fieldset><legend>障害のﾒﾓ</legend>\n"
            "<label>ﾒﾓ <input name=\"note\" maxlength=\"" + textLimit +
            "\"></label>\n"
            "<button type=\"button\" data-action=\"note\">ﾒﾓを残す</button>\n</fieldset>\n"
            "<fieldset><legend>監視</legend>\n"
            "<button type=\"button\" data-action=\"start\">監視開始</button>\n"
            "<button type=\"button\" data-action=\"stop\">監視停止</button>\n</fieldset>\n"
            "</form>\n<p id=\"action-result\" role=\"status\"></p>\n</section>\n";
    return html;
}

}  // namespace tolvar::web
