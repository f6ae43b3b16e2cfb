/*
 * Numbers the test dialog and the static control on it.
 */
#pragma once
#define IDD_BUTTONS 950
#define IDC_TIP_STATIC 951
