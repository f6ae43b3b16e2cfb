// When another program loads Vantry.exe as a module for its exported
// functions, Wine maps the image but binds the imports of DLLs only: an
// exported function that calls through the program's import table would
// jump into whatever lies there. EnsureModuleImports binds the table itself,
// once, when it finds it unbound (it uses no import itself), and then does
// what the program's start-up would have: the runtime's fix-up of data taken
// from DLLs and the registration of the image's unwinding tables. Wine does not
// relocate such an image either: it must get its preferred base (the
// program is linked at one that other modules do not take).
#pragma once

void EnsureModuleImports();
