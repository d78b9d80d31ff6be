#include "Source/XlsAdapter/Model/SectionHolders.h"

namespace tabulo {

} // namespace tabulo
