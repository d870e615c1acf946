/*
 * Maps each alert kind to its caption, its XML tag, the place its texts come from and the
 * recipients who get it, and holds the built-in texts for the kinds kept under "AlertTexts".
 * AlertTexts keeps in `stored` only texts that differ from their defaults. `set` erases a text
 * equal to the default, and `text` falls back to defaultAlertText. ReadAlertTexts goes through
 * `set`, so a stored copy of a default is dropped on read. WriteAlertTexts emits only `stored`,
 * plus a "0" child when nameInSubject is off. NoResponse and RecoveredAfterRestart have no tag and
 * no default, so both directions skip them.
 */
#include "settings/alert_texts.h"

#include "settings/settings_values.h"
#include "settings/settings_errors.h"

namespace tolvar::settings {

namespace {

constexpr const char* kAlertTexts = "AlertTexts";
constexpr const char* kNameInSubject = "NameInSubject";

// The child of "AlertTexts" that holds the kind's texts.
const char* tagOf(AlertKind kind) {
    // The two kinds that storedCallOf sends to a "Calls" child get nullptr, which is what makes
    // ReadAlertTexts and WriteAlertTexts skip them.
    switch (kind) {
        case AlertKind::Repeat: return "Repeat";
        case AlertKind::RestartDone: return "RestartDone";
        case AlertKind::Recovered: return "Recovered";
        case AlertKind::Summary: return "Summary";
        case AlertKind::Acknowledged: return "Acknowledged";
        case AlertKind::SilenceEnded: return "SilenceEnded";
        case AlertKind::FailureReported: return "FailureReported";
        case AlertKind::CertificateExpiring: return "CertificateExpiring";
        case AlertKind::NoResponse:
        case AlertKind::RecoveredAfterRestart: break;
    }
    // Reached only for a value that is none of AlertKind's named members, since the switch covers
    // every one of them.
    return nullptr;
}

// Returns a detached element; the caller appends it where it belongs.
tolvar::xml::ElementRef textElement(const char* tag, const std::string& text) {
    auto element = tolvar::xml::TarnXmlElement::Create();
    element->TagName = tag;
    element->SetText(text);
    return element;
}

}  // namespace

const char* alertCaption(AlertKind kind) {
    switch (kind) {
        case AlertKind::NoResponse: return "無応答";
        case AlertKind::Repeat: return "繰り返し";
        case AlertKind::RestartDone: return "再起動実行";
        case AlertKind::Recovered: return "回復";
        case AlertKind::RecoveredAfterRestart: return "再起動後";
        case AlertKind::Summary: return "まとめ";
        case AlertKind::Acknowledged: return "確認";
        case AlertKind::SilenceEnded: return "保守終了";
        case AlertKind::FailureReported: return "失敗報告";
        case AlertKind::CertificateExpiring: return "証明書期限";
    }
    // Only a value outside the named AlertKind members gets "?".
    return "?";
}

std::optional<NotificationKind> storedCallOf(AlertKind kind) {
    if (kind == AlertKind::NoResponse) return NotificationKind::NoResponse;
    if (kind == AlertKind::RecoveredAfterRestart) return NotificationKind::AfterRestart;
    return std::nullopt;
}

// Acknowledged falls through to nullopt, so it goes to no mail recipients and follows no recipient
// kind's log setting.
std::optional<NotificationKind> recipientsOf(AlertKind kind) {
    switch (kind) {
        case AlertKind::NoResponse:
        case AlertKind::Repeat:
        case AlertKind::Summary:
        case AlertKind::SilenceEnded:
        case AlertKind::FailureReported:
        case AlertKind::CertificateExpiring: return NotificationKind::NoResponse;
        case AlertKind::RestartDone:
        case AlertKind::Recovered:
        case AlertKind::RecoveredAfterRestart: return NotificationKind::AfterRestart;
        case AlertKind::Acknowledged: break;
    }
    return std::nullopt;
}

// The two "Calls" kinds fall through to an empty AlertText; ApplicationSettings::alertText never
// asks here for them.
AlertText defaultAlertText(AlertKind kind) {
    switch (kind) {
        case AlertKind::Repeat:
            return {"[トルバー] アプリケーションが応答しないままです",
                    "監視しているアプリケーションが応答しないままです。\r\n"
                    "対応を始めたら、確認済みにしてください。この通知の繰り返しが止まります。\r\n"};
        case AlertKind::RestartDone:
            return {"[トルバー] 再起動コマンドを実行しました",
                    "アプリケーションの再起動コマンドを実行しました。\r\n応答が戻ると、あらためてお知らせします。\r\n"};
        case AlertKind::Recovered:
            return {"[トルバー] アプリケーションの応答が戻りました",
                    "応答しなかったアプリケーションが、再起動せずに応答するようになりました。\r\n"};
        case AlertKind::Summary:
            return {"[トルバー] 通知を控えた間の無応答のまとめ",
                    "直前の通知から間もないため控えた無応答の回数と、現在の状態をお知らせします。\r\n"};
        case AlertKind::Acknowledged:
            return {"[トルバー] 無応答の確認を受けました",
                    "応答しないアプリケーションの対応を引き受けた人がいます。通知の繰り返しを止めます。\r\n"};
        case AlertKind::SilenceEnded:
            return {"[トルバー] 保守の終了後もアプリケーションが応答しません",
                    "保守中に応答しなくなったアプリケーションが、保守の終わった今も応答しません。\r\n"
                    "サーバーの状態を確認してください。\r\n"};
        case AlertKind::FailureReported:
            return {"[トルバー] アプリケーションが失敗を報告しました",
                    "監視しているアプリケーションが、自ら失敗を報告しました。\r\nサーバーの状態を確認してください。\r\n"};
        case AlertKind::CertificateExpiring:
            return {"[トルバー] サーバー証明書の有効期限が近づいています",
                    "確認しているサーバーの証明書の有効期限が近づいています。\r\n期限までに更新してください。\r\n"};
        case AlertKind::NoResponse:
        case AlertKind::RecoveredAfterRestart: break;
    }
    return {};
}

AlertText AlertTexts::text(AlertKind kind) const {
    const auto found = stored.find(kind);
    // For example, with only Summary stored, text(Repeat) builds and returns Repeat's default,
    // while text(Summary) returns the stored copy.
    return found != stored.end() ? found->second : defaultAlertText(kind);
}

void AlertTexts::set(AlertKind kind, AlertText text) {
    // Compares subject and body together, so an edited subject with the default body is still
    // kept.
    if (text == defaultAlertText(kind)) stored.erase(kind);
    else stored[kind] = std::move(text);
}

AlertTexts ReadAlertTexts(const tolvar::xml::ElementRef& application) {
    if (!application) throw objectNotSet();
    AlertTexts texts;
    const auto element = application->GetChildren(kAlertTexts);
    if (!element) return texts;
    // Only the exact text "0" turns the flag off; an empty or any other text keeps it on.
    if (const auto name = element->GetChildren(kNameInSubject)) texts.nameInSubject = name->Text() != "0";
    for (const AlertKind kind : kAlertKinds) {
        const char* tag = tagOf(kind);
        if (!tag) continue;
        if (const auto child = element->GetChildren(tag)) {
            // A missing MailSubject or MailBody reads as empty, not as its default, so a kind with
            // only a body stores an empty subject.
            const auto part = [&](const char* name) {
                const auto found = child->GetChildren(name);
                return found ? found->Text() : std::string();
            };
            // Going through set drops a text equal to the default, keeping `stored` to its rule.
            texts.set(kind, {part("MailSubject"), part("MailBody")});
        }
    }
    return texts;
}

void WriteAlertTexts(const tolvar::xml::ElementRef& application, const AlertTexts& texts) {
    if (!application) throw objectNotSet();
    auto element = application->GetChildren(kAlertTexts);
    // With nothing to record, the whole element is removed, so an all-default application has no
    // "AlertTexts".
    if (texts.stored.empty() && texts.nameInSubject) {
        if (element) application->RemoveChild(element);
        return;
    }
    if (!element) {
        element = tolvar::xml::TarnXmlElement::Create();
        element->TagName = kAlertTexts;
        application->AppendChild(element);
    }
    // Every child is removed before the rebuild, including any with a tag this code does not know.
    element->RemoveAllChild();
    if (!texts.nameInSubject) element->AppendChild(textElement(kNameInSubject, "0"));
    // std::map iterates in AlertKind order, so the children always come out in the enum's order.
    for (const auto& [kind, text] : texts.stored) {
        const char* tag = tagOf(kind);
        if (!tag) continue;
        auto child = tolvar::xml::TarnXmlElement::Create();
        child->TagName = tag;
        child->AppendChild(textElement("MailSubject", text.subject));
        child->AppendChild(textElement("MailBody", text.body));
        element->AppendChild(child);
    }
}

}  // namespace tolvar::settings
