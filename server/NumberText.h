// Strict reading of the numbers the server's command line and the batch
// parameter file give: the whole text is the number, within the range its
// setting allows, and the refusal names what was given.
#pragma once

#include <cstdint>
#include <string>

/// What reading a number text gave.
enum class NumberRead { Read, NotANumber, OutOfRange };

/// A decimal integer and nothing else: blanks around it, an optional sign,
/// digits. OutOfRange when it lies outside [low, high], also when it is
/// beyond 64 bits. `value` is set only when Read.
NumberRead ReadWholeNumber(const std::string& text, int64_t low, int64_t high, int64_t& value);

/// A finite decimal number and nothing else: blanks around it, an optional
/// sign, digits with at most one decimal point, an optional exponent (no
/// hexadecimal form, no inf or nan). OutOfRange when it is beyond the
/// double range or below `low` (-HUGE_VAL for no bound). `value` is set only
/// when Read.
NumberRead ReadDecimalNumber(const std::string& text, double low, double& value);

/// The refusal of a whole-number text, `what` naming the setting ("option
/// -pd", "PARTICLE_LIMIT"): `the value "TEXT" of WHAT is not a whole
/// number.` or `... lies outside LOW to HIGH.`
std::string WholeNumberFault(NumberRead read, const std::string& what, const std::string& text,
                             int64_t low, int64_t high);

/// The same for a decimal number: `... is not a number.`, or `... is not a
/// finite number.` (of at least LOW, when `low` is finite).
std::string DecimalNumberFault(NumberRead read, const std::string& what, const std::string& text,
                               double low);
