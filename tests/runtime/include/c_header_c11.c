/* The C header compiled as C11 with nothing but runtime/include on the include path. Its own
 * static assertions check the layout when this file compiles; at run time the layout C computes
 * is compared with the one C++20 computes, and the entries are called through C linkage. */
#include <vesk/runtime.h>

#include "layout_table.h"

#include <stdio.h>

/* Declared by hand to match the extern "C" definitions in the C++20 unit. C linkage carries no
   parameter types, so the linker would not notice if the two signatures drifted apart. */
size_t veskCxxLayoutCount(void);
size_t veskCxxLayoutAt(size_t index);

/* Each macro ends in a comma because the table has no separators of its own. C allows the comma
   left after the last value. */
#define VESK_C_SIZE(type) sizeof(type),
#define VESK_C_FIELD(type, field) offsetof(type, field),
/* The array takes its length from the table, so a new entry needs no change here. */
static const size_t cLayout[] = {VESK_LAYOUT_TABLE(VESK_C_SIZE, VESK_C_FIELD)};

int main(void) {
    const size_t count = sizeof cLayout / sizeof cLayout[0];
    int failures = 0;
    /* Values are compared by position, so with different counts an index would pair unrelated
       entries. The run therefore ends here instead of counting a failure. */
    if (veskCxxLayoutCount() != count) {
        fprintf(stderr, "C and C++ list %zu and %zu layout values\n", count, veskCxxLayoutCount());
        return 1;
    }
    for (size_t i = 0; i < count; ++i) {
        /* The printed index is the position in VESK_LAYOUT_TABLE: 0 is the size of
           VeskRuntimeStructHeader, 1 the size of VeskRuntimeText and 2 the offset of its length.
           Later mismatches are still reported. */
        if (cLayout[i] != veskCxxLayoutAt(i)) {
            fprintf(stderr, "layout value %zu: C %zu, C++ %zu\n", i, cLayout[i], veskCxxLayoutAt(i));
            ++failures;
        }
    }

    /* The initializer is positional, size and version first. sizeof may name the variable being
       initialized since it does not evaluate it. With the header words filled in, the null handle
       is what the entry has to object to. */
    VeskRuntimeOpenGenerationResultV1 opened = {sizeof opened, 1, 0, 0, 0, 0, 0};
    if (vesk_runtime_handle_open_generation_v1(NULL, &opened) != VESK_RUNTIME_RETURN_NULL_POINTER) {
        fprintf(stderr, "a null handle must answer 1\n");
        ++failures;
    }
    if (vesk_runtime_handle_stop_generation_v1(NULL, NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER) {
        fprintf(stderr, "a null handle must answer 1\n");
        ++failures;
    }
    if (vesk_logout_journal_close(NULL) != VESK_RUNTIME_RETURN_NULL_POINTER) {
        fprintf(stderr, "closing a null journal must answer 1\n");
        ++failures;
    }
    /* This entry answers with its own prepare status, not with the null pointer code the
       neighbouring checks expect. */
    if (vesk_logout_journal_prepare(NULL, VESK_LOGOUT_PREPARE_CHECK) != VESK_LOGOUT_PREPARE_INVALID) {
        fprintf(stderr, "preparing without a path must answer 7\n");
        ++failures;
    }
    /* The checks are joined by ||, so the first wrong answer skips the rest and the group counts
       as one failure. The same holds for the enrolment group below. */
    if (vesk_runtime_handle_account_trust_read_v2(NULL, NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER ||
        vesk_runtime_parse_recovery_key(NULL, NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER) {
        fprintf(stderr, "account entries must answer 1 for null structs\n");
        ++failures;
    }
    if (vesk_runtime_handle_load_device_enrollment_v2(NULL, NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER ||
        vesk_runtime_copy_enrollment_body_v2(NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER ||
        vesk_runtime_handle_sign_recovery_proof_v2(NULL, NULL, NULL) != VESK_RUNTIME_RETURN_NULL_POINTER) {
        fprintf(stderr, "enrolment and recovery entries must answer 1 for null structs\n");
        ++failures;
    }
    /* The count is folded to 0 or 1, since many systems keep only the low eight bits of an exit
       status and a count of 256 would read as success. */
    return failures == 0 ? 0 : 1;
}
