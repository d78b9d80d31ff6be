#pragma once
// Package parts that a workbook keeps as it read them, without interpreting them, so that they can
// be listed and written back: each with the relationship that led to it and the parts below it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tabulo {

struct TRelationship {
    std::u16string Id;
    std::u16string Target;  // as written
    std::u16string Type;
    bool External = false;  // TargetMode is exactly "External"
    // Where its element stands in its relationships part (1-based, the column counting bytes), for
    // the reports about it; -1 where it was not read from one.
    int64_t Line = -1, Column = -1;
};

// A part and the parts below it as raw bytes, for parts the loaders keep without interpreting.
struct TPartsAndRelationships {
    TRelationship Relationship;  // the one that led to the part
    // The part whose relationship that is; empty for the package's own and below another node.
    std::u16string Source;
    std::u16string ContentType;
    std::vector<uint8_t> Data;
    std::vector<std::unique_ptr<TPartsAndRelationships>> Children;

    std::unique_ptr<TPartsAndRelationships> Clone() const;
    // Takes over the other's children, leaving it without any.
    void MoveCopy(TPartsAndRelationships& other);
};

} // namespace tabulo
