#pragma once
// How long a record of the binary workbook streams is by its own fields: the bytes its fixed
// fields take, and the characters, items and strings its counts state. A record that ends before
// that lost data; one that goes on after it holds bytes no field takes (a length changed in place
// swallows its neighbour so).
#include <cstdint>
#include <span>

namespace tabulo {

struct TFieldLength {
    // The bytes the fields take, as the body's own counts state them; -1 for a kind not checked
    // here.
    int32_t Bytes = -1;
    // More bytes may follow the fields (data of a kind's later versions, or extra data a formula
    // carries): only a body shorter than Bytes is damaged.
    bool Open = false;
    // The fields end in a text: writers end some with a NUL, so zeros after it lose nothing.
    bool Text = false;
};

// The length of a record's fields in the layout of its generation (2, 3, 4, 5 or 8). Records that
// real writers pad past their fields, and those whose fields the loaders check themselves, are
// left out (Bytes -1).
TFieldLength RecordFieldLength(int32_t id, int32_t generation, std::span<const uint8_t> body);

} // namespace tabulo
