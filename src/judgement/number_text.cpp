#include "judgement/number_text.h"

namespace varnolet {

std::string NumberText(std::int64_t value) {
    // std::to_string already writes "-" for negatives; non-negatives get the blank.
    return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

}  // namespace varnolet
