#pragma once
// The package parts a workbook keeps without reading them for cells: custom XML parts with their
// property parts, custom data parts, the ribbon customisation, task panes and every other part of
// the package that a writer must carry over; the XML maps; the connections part as text, read into
// its model only on request.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabulo {

class TOpenXmlReader;
class TCustomDataStorageList;
struct TCustomDataStorage;
struct TCustomXmlPart;
struct TPartsAndRelationships;
struct TDataConnections;
class IXmlMap;

// Each custom XML part the workbook part relates to, with the root elements of its property parts.
void LoadXlsxCustomXmlParts(TOpenXmlReader& reader, TCustomDataStorageList& list);
// Each custom data properties part the workbook part relates to, with the bytes of its data parts.
void LoadXlsxCustomDataParts(TOpenXmlReader& reader, TCustomDataStorageList& list);
// The package's ribbon customisation part; empty without one.
std::vector<uint8_t> LoadXlsxUserCustomization(TOpenXmlReader& reader);
// The package's web-extension task panes, each with the parts below it.
std::vector<std::unique_ptr<TPartsAndRelationships>> LoadXlsxTaskPanes(TOpenXmlReader& reader);
// Every package relationship of a type no loader reads, with its part and the parts below it.
std::vector<std::unique_ptr<TPartsAndRelationships>> LoadXlsxOtherParts(TOpenXmlReader& reader);
// The connections part's root element as text; empty without the part.
std::u16string LoadXlsxConnectionsText(TOpenXmlReader& reader);
// The XML-maps part into the map.
void LoadXlsxXmlMaps(TOpenXmlReader& reader, IXmlMap& map);

// A stored custom XML part as the workbook interface gives it: the item id and schema references
// of its first property part (a new GUID and none without a datastoreItem), and its text decoded
// with the encoding its bytes name. EConvertError for an item id that is no GUID.
void GetCustomXmlPart(const TCustomDataStorage& storage, TCustomXmlPart& part);

// The connections of a connections part's text; null for an empty text. Adapter error 4 for text
// that is no XML.
// unexpected, where given, gathers the raw names of a connection's children the format does not give.
std::shared_ptr<TDataConnections> ParseXlsxConnections(const std::u16string& text, bool strict,
                                                       std::vector<std::u16string>* unexpected = nullptr);

} // namespace tabulo
