#include "postpass/postpass.h"

namespace kivro {

std::string optimise_text(std::string_view text) { return std::string(text); }

PostpassStatus run_postpass(const std::string&, const std::string&) { return PostpassStatus::optimised; }

}  // namespace kivro
