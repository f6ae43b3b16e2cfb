/*
 * Supplies the shared do-nothing opener and settings that a window context starts with.
 */
#include "windows/window_context.h"

IWindowOpener& NullWindowOpener() {
    static CNullWindowOpener opener;
    return opener;
}

IAccountSettings& NullAccountSettings() {
    static CNullAccountSettings settings;
    return settings;
}
