#include "Source/XlsAdapter/Model/SectionHolders.h"

namespace tabulo {

void TPageSetup::EnsureRequiredRecords() {
    if (!Setup) Setup = TSetupRecord::CreateDefault();
}

void TPageSetup::ResetPrinterSettings() {
    if (PrinterDriverSettings.empty()) return;
    PrinterDriverSettings.clear();
    if (Setup) Setup->SetNoPls(true);
}

} // namespace tabulo
