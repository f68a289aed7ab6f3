// One run of natcomp after the banner: load, translate, write, optimise.
#pragma once

#include <string>

#include "text/failure.h"

namespace kivro {

// The whole run on the command line; the failure (or notice) that main prints.
Failure run_natcomp(int argc, char** argv);

// The post-pass step: `text`, which the file `name` holds as translated, is
// optimised in place and written over the file in text mode, as the
// translation was, through a temporary file put in place only when complete.
// Memory and open failures are notices (the file keeps the translation); a
// write failure fails the run.
Failure optimise_and_write(std::string& text, const std::string& name);

}  // namespace kivro
