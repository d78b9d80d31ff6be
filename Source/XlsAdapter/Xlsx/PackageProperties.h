#pragma once
// The document properties of a package: the core properties part ("/docProps/core.xml") and the
// extended properties part ("/docProps/app.xml"). Dates are kept as written.
#include <string>

#include "Source/Core/Foundation/TabuloObject.h"

namespace tabulo {

class TOpenXmlReader;

class TCoreFileProps : public TTabuloObject {
public:
    std::u16string Category;
    std::u16string ContentStatus;
    std::u16string Creator;
    std::u16string LastModifiedBy;
    std::u16string Description;
    std::u16string Keywords;
    std::u16string Revision;
    std::u16string Subject;
    std::u16string Title;
    std::u16string Created;
    std::u16string Modified;
    std::u16string LastPrinted;
    std::u16string Version;
    // From the extended properties part, held here because writers put it with the core ones.
    std::u16string Application;

    // Set when the text was given explicitly through the workbook; writers then prefer it.
    bool LastModifiedBySet = false;
    bool CreatedSet = false;
    bool ModifiedSet = false;
    bool ApplicationSet = false;
};

class TExtendedFileProps : public TTabuloObject {
public:
    std::u16string Manager;
    std::u16string Company;
    std::u16string Template;
};

// The property ids by which a workbook addresses these texts: ids up to 65535 in the first
// property set, 65535 + n for id n of the second.
namespace TFilePropIds {
inline constexpr int32_t Category = 65537;
inline constexpr int32_t ContentStatus = 65562;
inline constexpr int32_t Creator = 4;
inline constexpr int32_t LastModifiedBy = 8;
inline constexpr int32_t Description = 6;
inline constexpr int32_t Keywords = 5;
inline constexpr int32_t Revision = 9;
inline constexpr int32_t Subject = 3;
inline constexpr int32_t Title = 2;
inline constexpr int32_t Created = 12;
inline constexpr int32_t Modified = 13;
inline constexpr int32_t LastPrinted = 11;
inline constexpr int32_t Version = 65564;
inline constexpr int32_t Application = 18;
inline constexpr int32_t Manager = 65549;
inline constexpr int32_t Company = 65550;
inline constexpr int32_t Template = 7;
} // namespace TFilePropIds

// Read the package's core and extended properties parts; a package without them leaves the
// holders empty. The reader's current part is replaced.
void ReadCoreFileProps(TOpenXmlReader& reader, TCoreFileProps& core);
void ReadExtendedFileProps(TOpenXmlReader& reader, TCoreFileProps& core, TExtendedFileProps& extended);

} // namespace tabulo
