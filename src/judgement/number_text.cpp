#include "judgement/number_text.h"

namespace varnolet {

std::string NumberText(std::int64_t value) {
    // std::to_string already writes "-" for negatives; non-negatives get the blank.
    std::string text = value < 0 ? "" : " ";
    text += std::to_string(value);
    return text;
}

}  // namespace varnolet
