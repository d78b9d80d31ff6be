/*
 * Links a load's password state to the workbook's password event.
 */
#include "Source/XlsAdapter/WorkbookFile/Protection.h"

namespace tabulo {

std::unique_ptr<TEncryptionData> TProtection::CreateEncryptionData() const {
    auto data = std::make_unique<TEncryptionData>(FOpenPassword);
    if (HasOnPassword()) {
        // The callback holds a raw pointer to this object, which must outlive any call to it.
        data->PasswordEvent = [this](std::u16string& password) {
            TOnPasswordEventArgs args(FWorkbook);
            DoOnPassword(args);
            password = args.Password;
        };
    }
    return data;
}

} // namespace tabulo
