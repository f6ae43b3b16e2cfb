/*
 * Supplies the default title of a page and the stepping between pages. CPageSteps keeps no state:
 * it asks the current page for permission, then for its step, and returns the resulting index.
 */
#include "pref_page.h"

#include <tessel.h>

IMPLEMENT_DYNAMIC(CPrefPage, CBaseDialog)

CPrefPage::CPrefPage() : CBaseDialog(0, NULL) {}

CString CPrefPage::GetTitle() { return GetStrByID(IDS_PAGE_TITLE_DEFAULT, NULL); }

int CPageSteps::Next(CPrefPage* const* pages, int count, int current) {
    if (current < 0 || current >= count || pages[current] == NULL || !pages[current]->OnNext())
        return current;
    // The step is read after OnNext succeeded. With 4 pages, step 2 from page 1 shows page 3, and
    // from page 3 it stays there.
    int target = current + pages[current]->GetNextStep();
    return target >= 0 && target < count ? target : current;
}

int CPageSteps::Back(CPrefPage* const* pages, int count, int current) {
    if (current < 0 || current >= count || pages[current] == NULL || !pages[current]->OnBack())
        return current;
    int target = current + pages[current]->GetBackStep();
    return target >= 0 && target < count ? target : current;
}

BOOL CPageSteps::MayClose(CPrefPage* const* pages, int count, int current) {
    return current < 0 || current >= count || pages[current] == NULL || pages[current]->CanClose();
}
