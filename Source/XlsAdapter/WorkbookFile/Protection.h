#pragma once
// The open password of a workbook-file object and the event that asks for another one while an
// encrypted workbook opens. The model only stores protection settings; a password is needed only
// to open an encrypted file.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Source/XlsAdapter/Model/EncryptionData.h"

namespace tabulo {

class TExcelFile;

// Handed to the password event: the handler fills Password (empty when the event is raised).
struct TOnPasswordEventArgs {
    explicit TOnPasswordEventArgs(TExcelFile* workbook) : Workbook(workbook) {}
    std::u16string Password;
    TExcelFile* Workbook;
};

using TOnPasswordEvent = std::function<void(TOnPasswordEventArgs& args)>;

class TProtection {
public:
    explicit TProtection(TExcelFile* workbook) : FWorkbook(workbook) {}

    // Used when saving: the binary encryption kind (1) and the package algorithm (0).
    int32_t EncryptionKind = 1;
    int32_t EncryptionAlgorithm = 0;

    const std::u16string& GetOpenPassword() const { return FOpenPassword; }
    void SetOpenPassword(std::u16string password) { FOpenPassword = std::move(password); }

    TOnPasswordEvent OnPassword;
    bool HasOnPassword() const { return static_cast<bool>(OnPassword); }
    void DoOnPassword(TOnPasswordEventArgs& args) const {
        if (OnPassword) OnPassword(args);
    }

    TExcelFile* Workbook() const { return FWorkbook; }

    // The password state of one load: starts from the open password; when the decryptors find
    // that neither the default nor that password fits, the event (when assigned) is raised with
    // an empty password and its answer replaces the password, also when it is empty.
    std::unique_ptr<TEncryptionData> CreateEncryptionData() const;

private:
    TExcelFile* FWorkbook;
    std::u16string FOpenPassword;
};

} // namespace tabulo
