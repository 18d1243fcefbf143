/*
 * Starts a component as one given by expressions, not tables.
 */
#include "server/synthesis/NamedTransferFunction.h"

NamedTransferFunction::NamedTransferFunction() : ExtendedTransferFunction(), m_type(kExpressions) {}

NamedTransferFunction::~NamedTransferFunction() = default;
