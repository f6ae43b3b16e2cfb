// A program whose start-up throws from its database step: the class
// library's entry point must catch it, say so and end with a failure, and
// the start-up must have saved its flags on the way out.
#include "app/vantry_app.h"

#include <stdexcept>

namespace {

class ThrowingApp : public CVantryClientApp {
public:
    WORD StartDatabase(FILE*) override { throw std::runtime_error("the database step broke down"); }
    INT_PTR RunMainDialog() override { return IDOK; }
};

ThrowingApp theApp;

}  // namespace
