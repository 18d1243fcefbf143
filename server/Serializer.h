// Byte forms of the values the particle transfer protocol carries inside its
// messages, little-endian and without padding: strings, cameras, table-based
// transfer functions and variable ranges.
#pragma once

#include <cstdint>
#include <string>

class VariableRange;

namespace orvi {
class Camera;
class TransferFunction;
} // namespace orvi

namespace vexo {

class Serializer {
public:
    /// Size of the string form: the length + 9 (u64 length + 1, text, NUL).
    static uint64_t byteSize(const std::string& value);
    /// Writes the string form into `buffer` (at least byteSize(value) bytes);
    /// returns the bytes written, the length + 9.
    static uint64_t write(char* buffer, const std::string& value);
    /// Reads a string form from the `size` bytes at `buffer`: the text before
    /// the first NUL among its counted bytes. Returns the bytes consumed
    /// (8 + the count), or 0 with `value` untouched when the count runs past
    /// the `size` bytes.
    static uint64_t read(const char* buffer, uint64_t size, std::string& value);

    /// Size of the camera form: always 144.
    static uint64_t byteSize(const orvi::Camera& camera);
    /// Writes the camera form (rotation row-major, translation, scaling,
    /// projection type, position, up vector, look-at, field of view, back,
    /// front, right, left, bottom, top, window width and height) into
    /// `buffer` of at least 144 bytes; returns 144.
    static uint64_t pack(char* buffer, const orvi::Camera& camera);
    /// Reads a camera form from the `size` bytes at `buffer`: the transform
    /// set from translation, scaling and rotation at once, then every other
    /// field through its setter. Returns 144, or 0 with the camera untouched
    /// when fewer than 144 bytes are left.
    static uint64_t unpack(const char* buffer, uint64_t size, orvi::Camera& camera);

    /// Size of the table form: 16 + 7 x the resolution R.
    static uint64_t byteSize(const orvi::TransferFunction& function);
    /// Writes the table form (u64 R, f32 maximum, f32 minimum, 3R colour
    /// bytes, R f32 opacities) into `buffer` of at least byteSize bytes and
    /// returns 16 + 7R. Entries a map's table lacks are written as zeros.
    static uint64_t pack(char* buffer, const orvi::TransferFunction& function);
    /// Reads a table form from the `size` bytes at `buffer`: the function is
    /// re-created with resolution R and given new maps of R entries over
    /// [minimum, maximum]. Returns 16 + 7R, or 0 with the function untouched
    /// when R is 0 or its tables run past the `size` bytes.
    static uint64_t unpack(const char* buffer, uint64_t size, orvi::TransferFunction& function);

    /// Size of the packed form of `range` (VariableRange::byteSize).
    static uint64_t byteSize(const VariableRange& range);
    /// Packs `range` into `buffer` (VariableRange::pack); returns the bytes written.
    static uint64_t pack(char* buffer, const VariableRange& range);
    /// Unpacks into `range` from the `size` bytes at `buffer`
    /// (VariableRange::unpack); returns the bytes consumed, 0 on a malformed form.
    static uint64_t unpack(const char* buffer, uint64_t size, VariableRange& range);
};

} // namespace vexo
