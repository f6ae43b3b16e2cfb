// The program's static objects, in the order they must be built (and, in
// reverse, destroyed): the application object is destroyed before the
// objects it still uses at exit.
#include "app/vantry_app.h"

CVantryClientApp theApp;
