/*
 * Builds the three numbered errors that the settings readers throw, each naming kErrorSource and
 * carrying its message in Japanese.
 */
#include "settings/settings_errors.h"

namespace tolvar::settings {

NumberedError objectNotSet() {
    return NumberedError(error_number::ObjectNotSet, kErrorSource,
                         "オブジェクト変数または With ブロック変数が設定されていません。");
}

NumberedError typeMismatch() {
    return NumberedError(error_number::TypeMismatch, kErrorSource, "型が一致しません。");
}

NumberedError overflow() { return NumberedError(6, kErrorSource, "オーバーフローしました。"); }

}  // namespace tolvar::settings
