// CPrefPage: the base of the pages a frame dialog (the registration wizard,
// the settings dialog) shows one at a time. The frames ask a page only
// through these operations.
#pragma once

#include <afxwin.h>

#include "base_dialog.h"

enum { IDS_PAGE_TITLE_DEFAULT = 10031 };  // "Регистрация"

class CPrefPage : public CBaseDialog {
    DECLARE_DYNAMIC(CPrefPage)
public:
    CPrefPage();

    virtual CString GetTitle();
    // TRUE when the input is valid and taken over.
    virtual BOOL OnApply() = 0;
    virtual void OnSetActive() {}
    // TRUE when the frame may be cancelled or closed now.
    virtual BOOL CanClose() = 0;
    virtual int GetNextStep() { return 1; }
    virtual int GetBackStep() { return -1; }
    virtual BOOL OnNext() { return OnApply(); }
    virtual BOOL OnBack() { return TRUE; }
    virtual UINT GetTemplateId() { return 0; }
    virtual BOOL WantsKeyExport() { return FALSE; }
};

// What a frame does with its pages for Next, Back and Cancel: the index of
// the page to show, or the current one when the page keeps the frame there
// (or the step leads outside the pages).
class CPageSteps {
public:
    static int Next(CPrefPage* const* pages, int count, int current);
    static int Back(CPrefPage* const* pages, int count, int current);
    static BOOL MayClose(CPrefPage* const* pages, int count, int current);
};
