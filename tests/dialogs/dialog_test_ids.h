/*
 * Gives the tests' dialog templates and two controls their resource ids.
 */
#pragma once
#define IDD_RESIZABLE 0x1A2
#define IDD_FIXED 0x1A3
#define IDD_CHILD_PAGE 0x1A4
#define IDD_CHILD_HOST 0x1A5
#define IDC_MOVE_A 1101
#define IDC_MOVE_B 1102
