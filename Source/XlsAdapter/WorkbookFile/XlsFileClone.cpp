// The copy of a workbook-file object that shares its model.
#include "Source/XlsAdapter/WorkbookFile/XlsFile.h"

namespace tabulo {

// Builds a second workbook-file object from an existing one by copying its fields, with the base
// part going first through TCloneSource. File properties, kept streams and VBA project are shared
// pointers, so both objects see the same data until ForgetDocumentProperties gives a sharing one
// its own. Clone is the way in.
TXlsFile::TXlsFile(TCloneKey, const TXlsFile& source)
    : TExcelFile(TCloneSource{source}),
      FVbaProject(source.FVbaProject),
      FRecalcMode(source.FRecalcMode),
      FNeedsRecalc(source.FNeedsRecalc),
      FRecalcVersionOption(source.FRecalcVersionOption),
      SizeFactorFirst(source.SizeFactorFirst),
      SizeFactorSecond(source.SizeFactorSecond),
      FScreenScaling(source.FScreenScaling),
      FFileProps(source.FFileProps),
      FKeptStreams(source.FKeptStreams),
      FWorkbook(source.FWorkbook),
      FActiveSheet(source.FActiveSheet),
      FActiveSection(source.FActiveSection),
      FActiveFileName(source.FActiveFileName),
      FFileFormat(source.FFileFormat),
      FLoaded(source.FLoaded),
      FHasMacros(source.FHasMacros),
      FBiffGeneration(source.FBiffGeneration),
      FPxlVersion(source.FPxlVersion),
      FStrictOoxml(source.FStrictOoxml),
      FLoadFlag(source.FLoadFlag),
      FLinkedFiles(source.FLinkedFiles),
      FUnsupportedFormulas(source.FUnsupportedFormulas),
      FAddressCollector(source.FAddressCollector),
      FUserFunctions(source.FUserFunctions),
      FEncryptionMethod(source.FEncryptionMethod) {
    // FRowColSize is missing from the initializer list, so it starts fresh and takes over just the
    // font width.
    FRowColSize.SetCachedFontWidth(source.FRowColSize.GetCachedFontWidthValue());
}

std::unique_ptr<TExcelFile> TXlsFile::Clone() {
    return std::make_unique<TXlsFile>(TCloneKey(), *this);
}

// The downcast is unchecked: it relies on the base method returning a TXlsFile.
std::unique_ptr<TXlsFile> TXlsFile::CloneWithoutSelection() {
    return std::unique_ptr<TXlsFile>(static_cast<TXlsFile*>(TExcelFile::CloneWithoutSelection().release()));
}

} // namespace tabulo
