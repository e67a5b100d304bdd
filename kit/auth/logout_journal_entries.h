// The table of the logout journal's C entries a journal handle calls. Every field defaults to the
// real entry of the runtime's C header; the handle calls nothing else. A test may put its own
// function in one field, and only to obtain an answer the real journal cannot give.
//
// Each handle keeps its own copy of the table from open to close.
#pragma once

#include <vesk/runtime.h>

namespace vesk::kit {

struct LogoutJournalEntries {
    decltype(&vesk_logout_journal_open) open = &vesk_logout_journal_open;
    decltype(&vesk_runtime_handle_resume_logout_v1) resume = &vesk_runtime_handle_resume_logout_v1;
    decltype(&vesk_logout_journal_update) update = &vesk_logout_journal_update;
    decltype(&vesk_logout_journal_update_if) updateIf = &vesk_logout_journal_update_if;
    decltype(&vesk_logout_journal_advance) advance = &vesk_logout_journal_advance;
    decltype(&vesk_logout_journal_replace) replace = &vesk_logout_journal_replace;
    decltype(&vesk_logout_journal_close) close = &vesk_logout_journal_close;
};

}  // namespace vesk::kit
