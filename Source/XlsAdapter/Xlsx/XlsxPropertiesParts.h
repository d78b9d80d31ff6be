#pragma once
// The document-property parts of a package: core properties (title, creator, dates as written),
// extended properties (application, company, manager, template) and custom properties.
namespace tabulo {

class TOpenXmlReader;
class TFileProps;

// Each replaces the holder it fills with a new one, read from its part when the package has it.
void LoadXlsxCoreProperties(TOpenXmlReader& reader, TFileProps& props);
void LoadXlsxExtendedProperties(TOpenXmlReader& reader, TFileProps& props);
void LoadXlsxCustomProperties(TOpenXmlReader& reader, TFileProps& props);

} // namespace tabulo
