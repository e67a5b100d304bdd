// The table of C entries the runtime facade calls. Every field defaults to the real
// vesk_runtime_handle_ entry of the runtime's C header; the facade calls nothing else. A test may
// put its own function in one field, and only to obtain an answer the real runtime cannot give.
//
// Each facade keeps its own copy of the table from openRuntime to its destruction.
#pragma once

#include <vesk/runtime.h>

namespace vesk::kit {

struct RuntimeEntries {
    decltype(&vesk_runtime_handle_open_v2) openV2 = &vesk_runtime_handle_open_v2;
    decltype(&vesk_runtime_handle_install_attachment_storage_v3) installAttachmentStorageV3 =
        &vesk_runtime_handle_install_attachment_storage_v3;
    decltype(&vesk_runtime_handle_open_generation_v1) openGenerationV1 = &vesk_runtime_handle_open_generation_v1;
    decltype(&vesk_runtime_handle_stop_generation_v1) stopGenerationV1 = &vesk_runtime_handle_stop_generation_v1;
    decltype(&vesk_runtime_handle_close) close = &vesk_runtime_handle_close;
    decltype(&vesk_runtime_handle_bind_profile_v2) bindProfileV2 = &vesk_runtime_handle_bind_profile_v2;
    // Device identity, registration key and enrolment.
    decltype(&vesk_runtime_handle_read_device_identity_v1) readDeviceIdentityV1 =
        &vesk_runtime_handle_read_device_identity_v1;
    decltype(&vesk_runtime_handle_account_registration_key_v1) accountRegistrationKeyV1 =
        &vesk_runtime_handle_account_registration_key_v1;
    decltype(&vesk_runtime_handle_load_device_enrollment_v2) loadDeviceEnrollmentV2 =
        &vesk_runtime_handle_load_device_enrollment_v2;
    decltype(&vesk_runtime_handle_account_enrollment_prepare_v2) accountEnrollmentPrepareV2 =
        &vesk_runtime_handle_account_enrollment_prepare_v2;
    decltype(&vesk_runtime_handle_complete_device_enrollment_v3) completeDeviceEnrollmentV3 =
        &vesk_runtime_handle_complete_device_enrollment_v3;
};

}  // namespace vesk::kit
