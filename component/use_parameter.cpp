// UseParameter: a fixed answer, the same for every instance.
#include "component/use_parameter.h"

namespace tallyleaf::component {

bool UseParameter(const std::string& name) {
    return name == "bTenantEnabled" || name == "bFromEnabled" || name == "bToEnabled";
}

}  // namespace tallyleaf::component
