/*
 * Gives importers a success flag that starts out set until one fails.
 */
#include "lib/importer/ImporterBase.h"

namespace orvi {

ImporterBase::ImporterBase() : m_is_success(true)
{
}

const char* ImporterBase::className() const
{
    return "orvi::ImporterBase";
}

ImporterBase::~ImporterBase() = default;

} // namespace orvi
