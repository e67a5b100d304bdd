/* The runtime's C interface: the one header the client layer and the platform layer include.
 *
 * Contract on memory layout between separately built parts: every field offset, width, minimum
 * size and version below is fixed (64-bit targets, little-endian, 8-byte pointers), and checked
 * by the static assertions at the end of this file.
 *
 * Common frame of every vesk_runtime_handle_ entry:
 * - Every request, result and host table begins with four unsigned 32-bit words: size (the bytes
 *   the caller allocated, at least the entry's minimum; extra bytes are ignored and never
 *   written), version (exactly the entry's), reserved0 and reserved1 (both 0).
 * - Checks run in this order, before any work and before the result is touched: null handle 1;
 *   closing handle 6 (nothing beyond the handle is read); then request and then result: null 1,
 *   size below the minimum 2, another version 3, a reserved word not 0 4.
 * - Return 0 means only that the result was written: size kept, the entry's version, reserved
 *   words 0, and a status (the outcome, including every operation failure).
 * - Caller-owned bytes cross as views {pointer, 64-bit length}. The runtime copies what it keeps
 *   and never holds a view beyond the call. A text view carries no terminator and must hold no
 *   NUL byte; an empty view, a null pointer with a length, or a NUL byte make a required text
 *   invalid, which the entry reports through its result's invalid-request status with return 0.
 * - No exception leaves an entry. Entries may be called from any thread at once; the caller must
 *   not pass a handle after its close has returned.
 *
 * Host callbacks answer 1 success, 2 not found, 3 buffer too small (needed length written),
 * 6 host failure, 7 invalid argument, 8 conflict. A value of variable length comes back by two
 * calls: a sizing call with a null buffer, answered 3 with the length; then a call with a buffer
 * of exactly that length, answered 1 with the copied length. There is never a third call. */
#ifndef VESK_RUNTIME_H
#define VESK_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the vesk_runtime_handle_ entries. */
enum {
    VESK_RUNTIME_RETURN_RAN = 0,
    VESK_RUNTIME_RETURN_NULL_POINTER = 1,
    VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL = 2,
    VESK_RUNTIME_RETURN_VERSION_MISMATCH = 3,
    VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO = 4,
    VESK_RUNTIME_RETURN_NO_EVENT_CALLBACK = 5, /* open only: the event sink has no publish */
    VESK_RUNTIME_RETURN_HANDLE_CLOSING = 6,
    VESK_RUNTIME_RETURN_BUFFER_TOO_SMALL = 7   /* next upload chunk only */
};

/* Answers of the host callbacks. */
enum {
    VESK_RUNTIME_HOST_SUCCESS = 1,
    VESK_RUNTIME_HOST_NOT_FOUND = 2,
    VESK_RUNTIME_HOST_BUFFER_TOO_SMALL = 3,
    VESK_RUNTIME_HOST_FAILURE = 6,
    VESK_RUNTIME_HOST_INVALID_ARGUMENT = 7,
    VESK_RUNTIME_HOST_CONFLICT = 8
};

/* Modes of protectPath and protectOwnerLock, and of writeSecret. */
enum {
    VESK_RUNTIME_PROTECT_PREPARE = 1,
    VESK_RUNTIME_PROTECT_APPLY = 2
};
enum {
    VESK_RUNTIME_SECRET_CREATE = 1,
    VESK_RUNTIME_SECRET_REPLACE = 2,
    VESK_RUNTIME_SECRET_COMPARE_AND_SWAP = 3
};

/* The object behind every handle pointer; opaque to the host. */
typedef struct VeskRuntimeHandle VeskRuntimeHandle;

/* The four words every request, result and host table begins with. */
typedef struct VeskRuntimeStructHeader {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
} VeskRuntimeStructHeader;

/* A text view: UTF-8 bytes without terminator and without NUL. */
typedef struct VeskRuntimeText {
    const char* data;
    uint64_t length;
} VeskRuntimeText;

/* A byte view: opaque bytes of any value. */
typedef struct VeskRuntimeBytes {
    const uint8_t* data;
    uint64_t length;
} VeskRuntimeBytes;

/* The output descriptor of the two-call protocol (no header). */
typedef struct VeskRuntimeHostBuffer {
    uint8_t* data;     /* caller-allocated bytes, null on the sizing call */
    uint64_t capacity; /* bytes at data, 0 on the sizing call */
    uint64_t* length;  /* the host sets the value's length here */
} VeskRuntimeHostBuffer;

/* ---- Runtime events (the record given to publish) ---- */

/* C event kinds and their states. */
enum {
    VESK_RUNTIME_EVENT_KIND_LABEL_ONE = 1,
    VESK_RUNTIME_EVENT_KIND_MESSAGE = 2,
    VESK_RUNTIME_EVENT_KIND_LABEL_FOUR = 4,
    VESK_RUNTIME_EVENT_KIND_ATTACHMENT = 5
};
enum {
    VESK_RUNTIME_EVENT_LABEL_FIRST = 1,
    VESK_RUNTIME_EVENT_LABEL_SECOND = 2,
    VESK_RUNTIME_EVENT_ATTACHMENT_PROGRESS = 1,
    VESK_RUNTIME_EVENT_ATTACHMENT_CANCELLED = 2,
    VESK_RUNTIME_EVENT_ATTACHMENT_STATE = 3,
    VESK_RUNTIME_EVENT_MESSAGE_INCOMING = 1,
    VESK_RUNTIME_EVENT_MESSAGE_OUTGOING = 2,
    VESK_RUNTIME_EVENT_MESSAGE_IMPORTED = 3
};
enum {
    VESK_RUNTIME_EVENT_PAYLOAD_SIZE = 40,        /* every kind but the message kind */
    VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE = 56 /* the message kind: text2 follows */
};

/* Version 1; size 40 or 56 (the message kind). */
typedef struct VeskRuntimeEventPayloadV1 {
    uint32_t size;
    uint32_t version;
    uint32_t kind;
    uint32_t reserved0;
    uint32_t state;
    uint32_t reserved1;
    VeskRuntimeText text;
    VeskRuntimeText text2; /* the message kind only */
} VeskRuntimeEventPayloadV1;

/* Version 1, 40 bytes. The kind takes the third word in place of a reserved word. The record and
 * everything it points to live only during the publish call. */
typedef struct VeskRuntimeEventV1 {
    uint32_t size;
    uint32_t version;
    uint32_t kind;
    uint32_t reserved;
    uint64_t generation;
    const VeskRuntimeEventPayloadV1* payload;
    uint64_t payloadSize;
} VeskRuntimeEventV1;

/* ---- Host callback table ---- */

/* logoutDirectory, databasePath, storageLabel (the profile name) and readSecret (the secret's
 * name): a value by the two-call protocol. */
typedef int32_t (*VeskRuntimeHostValueCallback)(void* userData, const VeskRuntimeText* name,
                                                VeskRuntimeHostBuffer* buffer);
/* protectPath (a path) and protectOwnerLock (the profile name), mode PREPARE or APPLY. */
typedef int32_t (*VeskRuntimeHostProtectCallback)(void* userData, const VeskRuntimeText* target,
                                                  uint32_t mode);
/* writeSecret: mode CREATE, REPLACE or COMPARE_AND_SWAP (the bytes are then a 64-bit
 * little-endian length E, E expected bytes and the new value). */
typedef int32_t (*VeskRuntimeWriteSecretCallback)(void* userData, const VeskRuntimeText* name,
                                                  const VeskRuntimeBytes* value, uint32_t mode);
/* publish: called on the thread of the operation that raised the event, before it returns. */
typedef void (*VeskRuntimePublishCallback)(void* userData, const VeskRuntimeEventV1* event);

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeEventSinkV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    void* userData; /* passed to publish only */
    VeskRuntimePublishCallback publish; /* required */
} VeskRuntimeEventSinkV1;

/* Version 1, minimum size 128. */
typedef struct VeskRuntimePlatformV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    void* userData; /* first argument of every callback of the host table except publish */
    VeskRuntimeHostValueCallback databasePath;    /* required; 1 to 4096 bytes */
    VeskRuntimeHostProtectCallback protectPath;   /* required; any answer but 1 is a failure */
    VeskRuntimeHostValueCallback readSecret;      /* required; 1 to 16384 bytes */
    VeskRuntimeWriteSecretCallback writeSecret;   /* required */
    VeskRuntimeEventSinkV1 events;
    uint8_t reserved[32];                         /* all zero */
    VeskRuntimeHostValueCallback storageLabel;    /* optional; 1 to 4096 bytes */
} VeskRuntimePlatformV1;

/* Version 2, minimum size 184. Copied at open; the userData pointers and the functions must stay
 * valid until the handle is closed. */
typedef struct VeskRuntimeHostV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText profileName; /* 1 to 1024 of a-z 0-9 . _ -, not "." or ".." */
    VeskRuntimePlatformV1 platform;
    VeskRuntimeHostValueCallback logoutDirectory;    /* required; 1 to 3800 bytes */
    VeskRuntimeHostProtectCallback protectOwnerLock; /* required */
    uint32_t ownerLockWaitMilliseconds;              /* 0 tries once */
    uint32_t reserved2;                              /* ignored; hosts write 0 */
} VeskRuntimeHostV2;

/* Version 1, minimum size 48: the intent a logout's open must match. */
typedef struct VeskRuntimeOpenOptionsV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText logoutId; /* exactly 36 bytes */
    VeskRuntimeText userId;   /* exactly 36 bytes */
} VeskRuntimeOpenOptionsV1;

/* ---- Runtime generations ---- */

/* Status of the open-generation result; OPENED and ALREADY_OPEN carry the generation. */
enum {
    VESK_RUNTIME_OPEN_GENERATION_OPENED = 1,
    VESK_RUNTIME_OPEN_GENERATION_ALREADY_OPEN = 2,
    VESK_RUNTIME_OPEN_GENERATION_STOPPING = 3,
    VESK_RUNTIME_OPEN_GENERATION_EXHAUSTED = 4,
    VESK_RUNTIME_OPEN_GENERATION_FAILED = 5 /* closed, retired or failed; the initial value */
};
/* Status of the stop-generation result. */
enum {
    VESK_RUNTIME_STOP_GENERATION_STOPPED = 1,
    VESK_RUNTIME_STOP_GENERATION_NOT_OPEN = 2,
    VESK_RUNTIME_STOP_GENERATION_NOT_CURRENT = 3,
    VESK_RUNTIME_STOP_GENERATION_CALLER_HOLDS_LEASE = 4,
    VESK_RUNTIME_STOP_GENERATION_FAILED = 5 /* closed or failed; the initial value */
};

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeOpenGenerationResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint64_t generation;
} VeskRuntimeOpenGenerationResultV1;

/* Version 1, minimum size 24. */
typedef struct VeskRuntimeStopGenerationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
} VeskRuntimeStopGenerationRequestV1;

/* Version 1, minimum size 24. */
typedef struct VeskRuntimeStopGenerationResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
} VeskRuntimeStopGenerationResultV1;

/* Opens the next generation, or answers the open one. */
uint32_t vesk_runtime_handle_open_generation_v1(VeskRuntimeHandle* handle,
                                                VeskRuntimeOpenGenerationResultV1* result);
/* Stops the current generation: blocks until every operation leased on it has ended. */
uint32_t vesk_runtime_handle_stop_generation_v1(VeskRuntimeHandle* handle,
                                                const VeskRuntimeStopGenerationRequestV1* request,
                                                VeskRuntimeStopGenerationResultV1* result);

/* ---- Logout journal ----
 *
 * The ordered logout of one profile, run by the client through a journal object that holds the
 * profile's owner lock (no other runtime handle or journal can own the profile meanwhile). These
 * entries take no runtime handle. Checks run in argument order before anything is touched: a null
 * pointer 1, a size below the minimum 2, another version 3, a reserved word not 0 4; after that
 * the entry returns 0 and reports in the result's status. The result is then cleared to zeros
 * except size and version. Callbacks run on the calling thread, during the call. */

/* Status of VeskRuntimeResumeLogoutResultV1: the intent's state after the call, or an answer. */
enum {
    VESK_LOGOUT_STATUS_FAILED = 0,              /* host, folder, database or journal failure */
    VESK_LOGOUT_STATUS_ADMITTED = 1,
    VESK_LOGOUT_STATUS_INVALID = 2,             /* invalid request, or the journal refused */
    VESK_LOGOUT_STATUS_NO_INTENT = 3,           /* open only */
    VESK_LOGOUT_STATUS_OWNER_BUSY = 4,          /* open and resume only */
    VESK_LOGOUT_STATUS_COMMITTED = 5,
    VESK_LOGOUT_STATUS_CLEARING = 6,
    VESK_LOGOUT_STATUS_CLEARED = 7,
    VESK_LOGOUT_STATUS_REPLACEMENT_PENDING = 8,
    VESK_LOGOUT_STATUS_REPLACED = 9
};
/* Status of VeskLogoutJournalNextResultV1. */
enum {
    VESK_LOGOUT_NEXT_FAILED = 0,
    VESK_LOGOUT_NEXT_FOUND = 1,
    VESK_LOGOUT_NEXT_INVALID = 2,
    VESK_LOGOUT_NEXT_END = 3
};
/* Modes and answers of vesk_logout_journal_prepare. */
enum {
    VESK_LOGOUT_PREPARE_CHECK = 0,  /* the journal must exist and pass its check */
    VESK_LOGOUT_PREPARE_CREATE = 1, /* the journal must not exist yet */
    VESK_LOGOUT_PREPARE_DONE = 1,
    VESK_LOGOUT_PREPARE_FAILED = 6,
    VESK_LOGOUT_PREPARE_INVALID = 7
};
/* The effects advance asks for, in this order; each must be safe to repeat. */
enum {
    VESK_LOGOUT_EFFECT_FIRST = 1,
    VESK_LOGOUT_EFFECT_SECOND = 2,
    VESK_LOGOUT_EFFECT_THIRD = 3,
    VESK_LOGOUT_EFFECT_FOURTH = 4
};
enum {
    VESK_LOGOUT_ID_LENGTH = 36,
    VESK_LOGOUT_RECEIPT_SECRET_LENGTH = 32,
    VESK_LOGOUT_PROFILE_NAME_CAPACITY = 128
};

/* The journal object: opaque, owned by the client from open or resume until close. */
typedef struct VeskLogoutJournal VeskLogoutJournal;

/* Version 1, minimum size 56. logoutDirectory answers the logout folder (1 to 3800 bytes, last
 * component "logout-v1") by the two-call protocol; protect answers 1 when done, mode PREPARE
 * before the owner lock file is taken and APPLY after. */
typedef struct VeskRuntimeLogoutHostV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText profile; /* 1 to 1024 of a-z 0-9 . _ -, not "." or ".." */
    void* userData;          /* passed back to both callbacks */
    VeskRuntimeHostValueCallback logoutDirectory;
    VeskRuntimeHostProtectCallback protect;
} VeskRuntimeLogoutHostV1;

/* Version 1, minimum size 164; reserved2 must arrive 0. The ids and the secret are filled only
 * when a journal is handed out (open and resume), as stored. */
typedef struct VeskRuntimeResumeLogoutResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2;
    char logoutId[VESK_LOGOUT_ID_LENGTH];
    char userId[VESK_LOGOUT_ID_LENGTH];
    char deviceId[VESK_LOGOUT_ID_LENGTH]; /* may be the nil UUID */
    uint8_t receiptSecret[VESK_LOGOUT_RECEIPT_SECRET_LENGTH];
} VeskRuntimeResumeLogoutResultV1;

/* Version 1, minimum size 48: update and replace. Ids 1 to 36 bytes. */
typedef struct VeskLogoutJournalUpdateRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText logoutId;
    VeskRuntimeText userId;
} VeskLogoutJournalUpdateRequestV1;

/* Version 1, minimum size 40; reserved2 must be 0. Only statusCode 200 with a body of 1 to 512
 * bytes is recorded. */
typedef struct VeskLogoutJournalUpdateIfRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t statusCode;
    uint32_t reserved2;
    VeskRuntimeText body;
} VeskLogoutJournalUpdateIfRequestV1;

/* Answers 1 when the effect is done. The views point at the journal's profile name and at the
 * stored userId and deviceId, valid during the call. */
typedef int32_t (*VeskLogoutEffectCallback)(uint64_t userData, uint32_t effect, const VeskRuntimeText* profile,
                                            const VeskRuntimeText* userId, const VeskRuntimeText* deviceId);

/* Version 1, minimum size 32. */
typedef struct VeskLogoutJournalAdvanceRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t userData;
    VeskLogoutEffectCallback effect; /* required */
} VeskLogoutJournalAdvanceRequestV1;

/* Version 1, minimum size 48. databasePath 1 to 4096 bytes; after at most 128 bytes, empty for
 * the first intent. */
typedef struct VeskLogoutJournalNextRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText databasePath;
    VeskRuntimeText after;
} VeskLogoutJournalNextRequestV1;

/* Version 1, minimum size 160; reserved2 must arrive 0. */
typedef struct VeskLogoutJournalNextResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2;
    uint32_t state;
    uint32_t nameLength;
    char name[VESK_LOGOUT_PROFILE_NAME_CAPACITY];
} VeskLogoutJournalNextResultV1;

/* Takes the profile's owner lock and hands out the journal of a profile that has an intent.
 * *out must be null (else status INVALID). */
uint32_t vesk_logout_journal_open(const VeskRuntimeLogoutHostV1* host, VeskLogoutJournal** out,
                                  VeskRuntimeResumeLogoutResultV1* result);
/* Starts or resumes the logout of the profile for userId (exactly 36 bytes) and hands out its
 * journal when the intent is then CLEARING, CLEARED or REPLACEMENT_PENDING. */
uint32_t vesk_runtime_handle_resume_logout_v1(const VeskRuntimeLogoutHostV1* host, const VeskRuntimeText* userId,
                                              VeskLogoutJournal** out, VeskRuntimeResumeLogoutResultV1* result);
/* REPLACEMENT_PENDING -> CLEARING. */
uint32_t vesk_logout_journal_update(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateRequestV1* request,
                                    VeskRuntimeResumeLogoutResultV1* result);
/* Records the service's answer to the ordered logout: ADMITTED -> COMMITTED. */
uint32_t vesk_logout_journal_update_if(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateIfRequestV1* request,
                                       VeskRuntimeResumeLogoutResultV1* result);
/* COMMITTED or CLEARING: runs the four effects and ends CLEARED. */
uint32_t vesk_logout_journal_advance(VeskLogoutJournal* journal, const VeskLogoutJournalAdvanceRequestV1* request,
                                     VeskRuntimeResumeLogoutResultV1* result);
/* CLEARED -> REPLACEMENT_PENDING. */
uint32_t vesk_logout_journal_replace(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateRequestV1* request,
                                     VeskRuntimeResumeLogoutResultV1* result);
/* Releases the journal and its owner lock and sets *journal to null; 1 for a null argument. */
uint32_t vesk_logout_journal_close(VeskLogoutJournal** journal);
/* The first intent whose profile name follows `after` in byte order, by database path. */
uint32_t vesk_logout_journal_next(const VeskLogoutJournalNextRequestV1* request, VeskLogoutJournalNextResultV1* result);
/* Checks (CHECK) or creates (CREATE) the journal database; answers DONE, FAILED or INVALID. */
uint32_t vesk_logout_journal_prepare(const VeskRuntimeText* databasePath, uint32_t mode);

/* ---- Account entries ----
 *
 * Trust in other accounts' keys, the account key ceremony, the account inbox and the outbound
 * account messages. These entries share one frame, which differs from the common one in order:
 * - The request is checked completely before the result, both before the handle: null 1, size
 *   below the minimum 2, another version 3, reserved0 not 0 4 (request, then result); then
 *   the request's reserved1 and its reserved2, the result's reserved1 and, for outbound results,
 *   reserved2: any not 0 4. A null handle then answers 1 and a closing one 6, both after the
 *   result was prefilled.
 * - The prefill zeroes the result's minimum size, keeps size, writes the version, copies the
 *   request's generation and sets status 3 (the request refused as malformed). Bytes beyond the
 *   minimum are never written.
 * - status is the account status below. A result too small for what the runtime answered is
 *   never partial: it is zeroed again with status 8 (UNAVAILABLE). There is no grow-and-retry:
 *   a result of the minimum size holds the largest value the runtime may give.
 * - Views: a length of 0 is the empty text whatever the pointer; a null pointer with a length is
 *   refused (status 3). The inbox entries also refuse a NUL byte in a text; the trust, ceremony
 *   and outbound entries pass it on. Fixed texts in results are NUL-terminated. */

/* Account status: the runtime's account answer + 1. */
enum {
    VESK_RUNTIME_ACCOUNT_OK = 1,
    VESK_RUNTIME_ACCOUNT_NOT_FOUND = 2,     /* also: a pending list with no entry */
    VESK_RUNTIME_ACCOUNT_INVALID = 3,       /* also: the request refused as malformed */
    VESK_RUNTIME_ACCOUNT_CONFLICT = 4,
    VESK_RUNTIME_ACCOUNT_REFUSED = 5,
    VESK_RUNTIME_ACCOUNT_REJECTED = 6,
    VESK_RUNTIME_ACCOUNT_FAILED = 7,
    VESK_RUNTIME_ACCOUNT_UNAVAILABLE = 8,   /* also: an answer the result cannot hold */
    VESK_RUNTIME_ACCOUNT_STALE_GENERATION = 9,
    VESK_RUNTIME_ACCOUNT_EXHAUSTED = 10,
    VESK_RUNTIME_ACCOUNT_ROLLED_BACK = 11,
    VESK_RUNTIME_ACCOUNT_REJECTED_PERMANENTLY = 12,   /* enrolment preparation only */
    VESK_RUNTIME_ACCOUNT_MISSING_DEVICE_IDENTITY = 13 /* enrolment preparation only */
};
/* Enrolment preparation outcome (with its status). */
enum {
    VESK_RUNTIME_ENROLLMENT_READY = 1,                 /* OK */
    VESK_RUNTIME_ENROLLMENT_COMPLETED = 2,             /* OK */
    VESK_RUNTIME_ENROLLMENT_MISSING_DEVICE_IDENTITY = 3,
    VESK_RUNTIME_ENROLLMENT_INVALID_REQUEST = 5,
    VESK_RUNTIME_ENROLLMENT_INTENT_CONFLICT = 6,
    VESK_RUNTIME_ENROLLMENT_REJECTED = 7,
    VESK_RUNTIME_ENROLLMENT_REJECTED_PERMANENTLY = 8,
    VESK_RUNTIME_ENROLLMENT_FAILED = 9,
    VESK_RUNTIME_ENROLLMENT_SECRET_FAILED = 10,
    VESK_RUNTIME_ENROLLMENT_STALE_GENERATION = 11
};
/* Trust command kinds: the trust action + 1. */
enum {
    VESK_RUNTIME_TRUST_OBSERVE = 1,
    VESK_RUNTIME_TRUST_ACCEPT = 2,
    VESK_RUNTIME_TRUST_CONFIRM = 3,
    VESK_RUNTIME_TRUST_REACCEPT = 4,
    VESK_RUNTIME_TRUST_REVOKE_SIGNER = 5,
    VESK_RUNTIME_TRUST_REVOKE_ACCOUNT = 6,
    VESK_RUNTIME_TRUST_BIND_SERVER = 7,
    VESK_RUNTIME_TRUST_SYNC_SERVER = 8,
    VESK_RUNTIME_TRUST_DISMISS_NOTICE = 9 /* keyGeneration names the notice */
};
/* Account bootstrap modes, and the registration-key modes and statuses. */
enum {
    VESK_RUNTIME_BOOTSTRAP_REGISTRATION = 1,
    VESK_RUNTIME_BOOTSTRAP_RECOVERY = 2,
    VESK_RUNTIME_REGISTRATION_KEY_REVEAL = 1,
    VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGE = 2
};
enum {
    VESK_RUNTIME_REGISTRATION_KEY_REVEALED = 1,
    VESK_RUNTIME_REGISTRATION_KEY_ACKNOWLEDGED = 2,
    VESK_RUNTIME_REGISTRATION_KEY_NONE = 3,
    VESK_RUNTIME_REGISTRATION_KEY_NOT_COMPLETED = 4, /* the enrolment is not completed yet */
    VESK_RUNTIME_REGISTRATION_KEY_STALE_GENERATION = 5,
    VESK_RUNTIME_REGISTRATION_KEY_FAILURE = 6,       /* also: an exception */
    VESK_RUNTIME_REGISTRATION_KEY_INVALID = 7        /* the prefill; a mode other than 1 or 2 */
};
/* Inbox: copy states, rejection reasons. */
enum {
    VESK_RUNTIME_INBOX_ADMITTED = 1,
    VESK_RUNTIME_INBOX_BLOCKED = 2,
    VESK_RUNTIME_INBOX_APPLIED = 3,
    VESK_RUNTIME_INBOX_ACKNOWLEDGED = 4,
    VESK_RUNTIME_INBOX_REJECTED = 5,
    VESK_RUNTIME_INBOX_REJECT_CONFIRMED = 6
};
enum {
    VESK_RUNTIME_REJECTION_SIGNATURE = 1,
    VESK_RUNTIME_REJECTION_AUTHENTICATION = 2,
    VESK_RUNTIME_REJECTION_CONTENT = 3,
    VESK_RUNTIME_REJECTION_MUTATION = 4
};
/* Outbound: record kinds, mutation kinds, attachment operations. The send failure travels as the
 * runtime's failure number + 1 (1..6). */
enum {
    VESK_RUNTIME_OUTBOUND_TEXT = 1,
    VESK_RUNTIME_OUTBOUND_ATTACHMENT = 2,
    VESK_RUNTIME_OUTBOUND_EDIT = 3,
    VESK_RUNTIME_OUTBOUND_REVOKE = 4
};
enum {
    VESK_RUNTIME_MUTATION_REVOKE = 1,
    VESK_RUNTIME_MUTATION_EDIT = 2
};
enum {
    VESK_RUNTIME_ATTACHMENT_BIND = 1,
    VESK_RUNTIME_ATTACHMENT_QUEUE = 2,
    VESK_RUNTIME_ATTACHMENT_PENDING = 3
};
/* Bounds of the request views and capacities of the result fields (text capacities add the
 * terminator). */
enum {
    VESK_RUNTIME_ACCOUNT_ID_MAX = 36,           /* UUID texts */
    VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX = 19,  /* decimal security account ids */
    VESK_RUNTIME_ACCOUNT_BUNDLE_MAX = 2048,     /* capability bundles */
    VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH = 65,
    VESK_RUNTIME_ACCOUNT_TRUST_KEYS_MAX = 64,
    VESK_RUNTIME_ACCOUNT_ENROLLMENT_TEXT_MAX = 1024,
    VESK_RUNTIME_ACCOUNT_ENROLLMENT_BODY_MAX = 32768,
    VESK_RUNTIME_ACCOUNT_SECRET_MAX = 256,
    VESK_RUNTIME_ACCOUNT_ESCROW_NONCE_MAX = 12,
    VESK_RUNTIME_ACCOUNT_ESCROW_SALT_MAX = 16,
    VESK_RUNTIME_ACCOUNT_ESCROW_BLOB_MAX = 1024,
    VESK_RUNTIME_REGISTRATION_KEY_CAPACITY = 20,
    VESK_RUNTIME_ACCOUNT_KIND_MAX = 32,
    VESK_RUNTIME_ACCOUNT_HEADER_MAX = 512,
    VESK_RUNTIME_ACCOUNT_CIPHERTEXT_MAX = 6688,            /* Base64 of 5016 bytes */
    VESK_RUNTIME_ACCOUNT_ATTACHMENT_CIPHERTEXT_MAX = 22140, /* Base64 of 16603 bytes */
    VESK_RUNTIME_ACCOUNT_NONCE_MAX = 16,
    VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX = 64,
    VESK_RUNTIME_ACCOUNT_TEXT_MAX = 4868,
    VESK_RUNTIME_ACCOUNT_EDIT_TEXT_MAX = 4765,
    VESK_RUNTIME_ACCOUNT_SUBMISSION_MAX = 49152,
    VESK_RUNTIME_ACCOUNT_ACCEPTED_STATUS_MAX = 16,
    VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX = 128,
    VESK_RUNTIME_ACCOUNT_METADATA_MAX = 16384,
    VESK_RUNTIME_ACCOUNT_DISCLOSURE_KEY_LENGTH = 32,
    VESK_RUNTIME_RECOVERY_SECRET_LENGTH = 10
};

/* Version 2, minimum size 232: trust read (userId may be empty) and trust command. */
typedef struct VeskRuntimeAccountTrustRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText userId;            /* at most 36 */
    VeskRuntimeText securityAccountId; /* at most 19 */
    VeskRuntimeText capabilityBundle;  /* at most 2048; command only */
    uint64_t expectedRevision;         /* command only */
    uint32_t kind;                     /* command only: VESK_RUNTIME_TRUST_ */
    uint32_t keyGeneration;            /* for DISMISS_NOTICE the notice number */
    uint32_t unused;                   /* hosts write 0; not read */
    uint32_t reserved2;                /* must be 0 */
    uint8_t encryptionKey[VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH];
    uint8_t signingKey[VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH];
} VeskRuntimeAccountTrustRequestV2;

/* One key generation of a trusted account, 140 bytes. */
typedef struct VeskRuntimeAccountTrustKeyV2 {
    uint32_t generation;
    uint32_t state; /* 1 accepted, 2 confirmed, 3 revoked */
    uint8_t encryptionKey[VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH];
    uint8_t signingKey[VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH];
} VeskRuntimeAccountTrustKeyV2;

/* Version 2, minimum size 9224. The snapshot fields are filled only when hasSnapshot is 1. A
 * key-change notice is outstanding while dismissed < notice. */
typedef struct VeskRuntimeAccountTrustResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t hasSnapshot;
    uint64_t revision;
    uint32_t highWater;
    uint32_t revoked;
    uint32_t keyCount;
    uint32_t hasPendingKey;
    char userId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char securityAccountId[VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX + 1];
    VeskRuntimeAccountTrustKeyV2 keys[VESK_RUNTIME_ACCOUNT_TRUST_KEYS_MAX];
    VeskRuntimeAccountTrustKeyV2 pendingKey;
    uint32_t notice;
    uint32_t dismissed;
} VeskRuntimeAccountTrustResultV2;

/* Version 2, minimum size 184: enrolment preparation and master recovery. */
typedef struct VeskRuntimeAccountCeremonyRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText enrollmentText;    /* at most 1024: the account id of the enrolment */
    VeskRuntimeText userId;            /* at most 36 */
    VeskRuntimeText securityAccountId; /* at most 19 */
    VeskRuntimeText bundleText;        /* at most 2048; recovery */
    uint32_t bootstrapMode;            /* VESK_RUNTIME_BOOTSTRAP_ */
    uint32_t escrowGeneration;         /* recovery */
    uint32_t escrowKdfVersion;         /* 1 a chosen secret, 2 the recovery secret */
    uint32_t reserved2;                /* must be 0 */
    VeskRuntimeBytes secret;           /* at most 256; wiped by the runtime in its own copies */
    VeskRuntimeBytes escrowPublicKey;  /* at most 65; recovery */
    VeskRuntimeBytes escrowNonce;      /* at most 12; recovery */
    VeskRuntimeBytes escrowSalt;       /* at most 16; recovery */
    VeskRuntimeBytes escrowBlob;       /* at most 1024; recovery */
} VeskRuntimeAccountCeremonyRequestV2;

/* Version 2, minimum size 36048. Preparation fills outcome, enrollmentValue (the intent's
 * revision), enrollmentId (the device id) and the body; recovery fills the bundle and the new
 * escrow. */
typedef struct VeskRuntimeAccountCeremonyResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t outcome; /* VESK_RUNTIME_ENROLLMENT_ */
    uint64_t enrollmentValue;
    char enrollmentId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    uint32_t enrollmentTextLength;
    uint32_t bundleLength;
    char enrollmentBody[VESK_RUNTIME_ACCOUNT_ENROLLMENT_BODY_MAX];
    char bundle[VESK_RUNTIME_ACCOUNT_BUNDLE_MAX];
    uint32_t escrowGeneration;
    uint32_t escrowKdfVersion;
    uint32_t escrowPublicKeyLength;
    uint32_t escrowNonceLength;
    uint32_t escrowSaltLength;
    uint32_t escrowBlobLength;
    uint8_t escrowPublicKey[VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH];
    uint8_t escrowNonce[VESK_RUNTIME_ACCOUNT_ESCROW_NONCE_MAX];
    uint8_t escrowSalt[VESK_RUNTIME_ACCOUNT_ESCROW_SALT_MAX];
    uint8_t escrowBlob[VESK_RUNTIME_ACCOUNT_ESCROW_BLOB_MAX];
} VeskRuntimeAccountCeremonyResultV2;

/* Version 1, minimum size 24. No reserved words in the header: mode takes the third word. */
typedef struct VeskRuntimeRegistrationKeyRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t mode;     /* VESK_RUNTIME_REGISTRATION_KEY_REVEAL or _ACKNOWLEDGE */
    uint32_t reserved; /* must be 0 */
    uint64_t generation;
} VeskRuntimeRegistrationKeyRequestV1;

/* Version 1, minimum size 36. keyState: 0 no enrolment, 1 pending, 2 completed, 3 rejected. */
typedef struct VeskRuntimeRegistrationKeyResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t status; /* VESK_RUNTIME_REGISTRATION_KEY_ */
    uint32_t keyState;
    char registrationKey[VESK_RUNTIME_REGISTRATION_KEY_CAPACITY]; /* REVEALED only; a secret */
} VeskRuntimeRegistrationKeyResultV1;

/* Version 2, minimum size 328: one account envelope as the service delivered it. */
typedef struct VeskRuntimeAccountInboundRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText accountEnvelopeId;                 /* at most 36 */
    VeskRuntimeText messageId;                         /* at most 36 */
    VeskRuntimeText clientMessageId;                   /* at most 36 */
    VeskRuntimeText chatId;                            /* at most 36 */
    VeskRuntimeText kind;                              /* at most 32 */
    VeskRuntimeText senderUserId;                      /* at most 36 */
    VeskRuntimeText senderSecurityAccountId;           /* at most 19 */
    VeskRuntimeText senderDeviceId;                    /* at most 36 */
    VeskRuntimeText logicalRecipientUserId;            /* at most 36 */
    VeskRuntimeText logicalRecipientSecurityAccountId; /* at most 19 */
    VeskRuntimeText copyOwnerUserId;                   /* at most 36 */
    VeskRuntimeText copyOwnerSecurityAccountId;        /* at most 19 */
    VeskRuntimeText header;                            /* at most 512 */
    VeskRuntimeText ciphertext; /* at most 6688, 22140 for kind "attachment" */
    VeskRuntimeText nonce;      /* at most 16 */
    VeskRuntimeText createdAt;  /* at most 64 */
    VeskRuntimeText scheme;     /* exactly "vesk-account-v2" */
    uint32_t cryptoVersion;     /* must be 2 */
    uint32_t reserved2;         /* must be 0 */
    uint32_t copyRole;
    uint32_t senderSigningGeneration;
    uint32_t envelopeGeneration;
    uint32_t delivered; /* 0 or 1: 1 when the delivery state is not "pending" */
    int64_t sequence;
} VeskRuntimeAccountInboundRequestV2;

/* Version 2, minimum size 72: process (the copy), pending (after sequence), confirm ack and
 * reject (the copy, its message and sequence), history frontier and advance (sequence >= 1). */
typedef struct VeskRuntimeAccountInboxRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText accountEnvelopeId; /* at most 36 */
    VeskRuntimeText messageId;         /* at most 36 */
    int64_t sequence;                  /* 0 or more */
    uint32_t awaitingConfirmation;     /* pending only: 0 or 1 */
    uint32_t reserved2;                /* must be 0 */
} VeskRuntimeAccountInboxRequestV2;

/* Version 2, minimum size 232. History entries give the frontier in sequence. */
typedef struct VeskRuntimeAccountInboxResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t inboxState; /* VESK_RUNTIME_INBOX_ */
    int64_t sequence;
    char accountEnvelopeId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char messageId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char chatId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char senderUserId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char senderSecurityAccountId[VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX + 1];
    uint32_t senderSigningGeneration;
    uint32_t copyRole;
    uint32_t senderTrustBlocked; /* 1: a recipient copy blocked because the sender is not trusted */
    uint32_t rejection;          /* VESK_RUNTIME_REJECTION_, rejected copies only */
    uint8_t padding[8];          /* written 0 */
} VeskRuntimeAccountInboxResultV2;

/* Version 2, minimum size 40. */
typedef struct VeskRuntimeAccountReportDisclosureRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText messageId; /* exactly 36 */
} VeskRuntimeAccountReportDisclosureRequestV2;

/* One copy of a reported message and the key that opens it, 69 bytes. */
typedef struct VeskRuntimeAccountDisclosureEntryV2 {
    char envelopeId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    uint8_t disclosureKey[VESK_RUNTIME_ACCOUNT_DISCLOSURE_KEY_LENGTH]; /* a secret */
} VeskRuntimeAccountDisclosureEntryV2;

/* Version 2, minimum size 176. */
typedef struct VeskRuntimeAccountReportDisclosureResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t entryCount; /* 1 or 2 */
    VeskRuntimeAccountDisclosureEntryV2 entries[2];
} VeskRuntimeAccountReportDisclosureResultV2;

/* Version 2, minimum size 416: one struct for the six outbound entries, each reading its own
 * fields: create (relationRevision not 0, clientIntentId to optionalReferenceId), prepare
 * (outboxId and the capabilities; capabilityValue2 is the record revision being prepared),
 * dispatch and pending (outboxId), complete (outboxId, attempt, attemptGeneration, submission and
 * the accepted texts), fail (the same attempt and failure). */
typedef struct VeskRuntimeAccountOutboundRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t relationRevision;
    VeskRuntimeText outboxId;                   /* at most 36 */
    VeskRuntimeText clientIntentId;             /* at most 36: the submission id */
    VeskRuntimeText chatId;                     /* at most 36 */
    VeskRuntimeText senderUserId;               /* at most 36 */
    VeskRuntimeText senderSecurityAccountId;    /* at most 19 */
    VeskRuntimeText intentReferenceId;          /* at most 36: the sender's device id */
    VeskRuntimeText recipientUserId;            /* at most 36, may be empty */
    VeskRuntimeText recipientSecurityAccountId; /* at most 19 */
    VeskRuntimeText text;                       /* at most 4868 */
    VeskRuntimeText optionalReferenceId;        /* at most 36: the reply-to message, may be empty */
    VeskRuntimeText capabilityText1;            /* at most 2048: own signing bundle */
    VeskRuntimeText capabilityText2;            /* at most 2048: own encryption bundle */
    VeskRuntimeText capabilityText3;            /* at most 2048: the peer's bundle */
    uint64_t capabilityValue1;                  /* the peer's trust revision */
    uint64_t capabilityValue2;                  /* the record revision */
    uint32_t capabilityFlag1;                   /* 0 or 1 each: the bundle is available */
    uint32_t capabilityFlag2;
    uint32_t capabilityFlag3;
    uint32_t failure; /* fail: 1..6 */
    uint64_t attempt;
    uint64_t attemptGeneration;
    VeskRuntimeText submission;                 /* at most 49152 */
    VeskRuntimeText acceptedMessageId;          /* at most 36 */
    VeskRuntimeText acceptedClientMessageId;    /* at most 36 */
    VeskRuntimeText acceptedChatId;             /* at most 36 */
    VeskRuntimeText senderAccountEnvelopeId;    /* at most 36 */
    VeskRuntimeText recipientAccountEnvelopeId; /* at most 36 */
    VeskRuntimeText acceptedCreatedAt;          /* at most 64 */
    VeskRuntimeText acceptedStatus;             /* at most 16 */
} VeskRuntimeAccountOutboundRequestV2;

/* Version 3, minimum size 464. No reserved1: mutationKind takes the fourth word. base is a whole
 * outbound request (its own header: size 416 or more, version 2) and carries the generation. */
typedef struct VeskRuntimeAccountMutationRequestV3 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t mutationKind; /* create: VESK_RUNTIME_MUTATION_; complete: 0 */
    VeskRuntimeAccountOutboundRequestV2 base;
    VeskRuntimeText targetMessageId; /* create: at most 36; complete: empty */
    uint64_t expectedRevision;       /* create: at most 2147483646; complete: 0 */
    uint32_t acceptedRevision;       /* create: 0; complete: at most 2147483647 */
    uint32_t reserved2;              /* must be 0 */
} VeskRuntimeAccountMutationRequestV3;

/* Version 3, minimum size 54744: the outbound record, the submission to send and the service's
 * acceptance. reserved2 must arrive 0. */
typedef struct VeskRuntimeAccountOutboundResultV3 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t state;    /* 1 created, 2 preparation failed, 3 prepared, 4 failed, 5 accepted */
    uint64_t revision; /* the record's; prepare takes it back in capabilityValue2 */
    uint64_t attempt;
    uint64_t attemptGeneration;
    uint32_t hasSubmission;
    uint32_t hasAcceptance;
    char outboxId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char messageId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char clientMessageId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1]; /* for mutations the mutation id */
    char clientIntentId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char chatId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char senderUserId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char senderSecurityAccountId[VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX + 1];
    char intentReferenceId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char recipientUserId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char recipientSecurityAccountId[VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX + 1];
    char text[VESK_RUNTIME_ACCOUNT_TEXT_MAX + 1];
    char optionalReferenceId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    uint32_t submissionLength;
    uint32_t reserved2;
    uint32_t textLength;
    uint8_t submission[VESK_RUNTIME_ACCOUNT_SUBMISSION_MAX];
    char acceptedMessageId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char acceptedClientMessageId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char acceptedChatId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char senderAccountEnvelopeId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char recipientAccountEnvelopeId[VESK_RUNTIME_ACCOUNT_ID_MAX + 1];
    char acceptedCreatedAt[VESK_RUNTIME_ACCOUNT_CREATED_AT_MAX + 1];
    char acceptedStatus[VESK_RUNTIME_ACCOUNT_ACCEPTED_STATUS_MAX + 1];
    uint32_t kind; /* VESK_RUNTIME_OUTBOUND_ */
} VeskRuntimeAccountOutboundResultV3;

/* Version 2, minimum size 224. No reserved1: operation takes the fourth word. Only size, version
 * and reserved0 are checked. */
typedef struct VeskRuntimeAccountAttachmentRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t operation; /* VESK_RUNTIME_ATTACHMENT_ */
    uint64_t generation;
    uint64_t routeGeneration;                   /* bind: 1..INT64_MAX; otherwise 0 */
    VeskRuntimeText transferId;                 /* at most 128; bind and queue */
    VeskRuntimeText afterTransferId;            /* at most 128; pending */
    VeskRuntimeText clientIntentId;             /* the route's template: bind only */
    VeskRuntimeText chatId;
    VeskRuntimeText senderUserId;
    VeskRuntimeText senderSecurityAccountId;
    VeskRuntimeText intentReferenceId;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientSecurityAccountId;
    VeskRuntimeText optionalReferenceId;
    VeskRuntimeText createdAt; /* at most 64; bind only */
    VeskRuntimeBytes metadata; /* at most 16384; bind only */
} VeskRuntimeAccountAttachmentRequestV2;

/* Version 2, minimum size 54912. No reserved1: status takes the fourth word. pending gives the
 * first pending route; queue gives the record in outbound. */
typedef struct VeskRuntimeAccountAttachmentResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t status;
    uint64_t generation;
    uint64_t routeGeneration;
    char transferId[VESK_RUNTIME_ACCOUNT_TRANSFER_ID_MAX + 1];
    VeskRuntimeAccountOutboundResultV3 outbound;
} VeskRuntimeAccountAttachmentResultV2;

uint32_t vesk_runtime_handle_account_trust_read_v2(VeskRuntimeHandle* handle,
                                                   const VeskRuntimeAccountTrustRequestV2* request,
                                                   VeskRuntimeAccountTrustResultV2* result);
uint32_t vesk_runtime_handle_account_trust_command_v2(VeskRuntimeHandle* handle,
                                                      const VeskRuntimeAccountTrustRequestV2* request,
                                                      VeskRuntimeAccountTrustResultV2* result);
/* Prepares (or reads back) this device's enrolment intent with the account's escrow. */
uint32_t vesk_runtime_handle_account_enrollment_prepare_v2(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeAccountCeremonyRequestV2* request,
                                                           VeskRuntimeAccountCeremonyResultV2* result);
uint32_t vesk_runtime_handle_account_master_recover_v2(VeskRuntimeHandle* handle,
                                                       const VeskRuntimeAccountCeremonyRequestV2* request,
                                                       VeskRuntimeAccountCeremonyResultV2* result);
/* Checks handle, request and result for null together (1), then sizes (2), versions (3) and the
 * request's reserved word (4); the prefill and a closing handle leave status 7. */
uint32_t vesk_runtime_handle_account_registration_key_v1(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeRegistrationKeyRequestV1* request,
                                                         VeskRuntimeRegistrationKeyResultV1* result);
/* Takes no handle. Returns 1 when secret or status is null, else 0 with *status 1 (the 10 bytes
 * written) or 3 (10 zero bytes): 16 base32 symbols in either case, spaces and hyphens ignored. */
uint32_t vesk_runtime_parse_recovery_key(const VeskRuntimeText* text, uint8_t* secret, uint32_t* status);

/* Adopt admits at most 500 open copies, adopt extended 1000. */
uint32_t vesk_runtime_handle_account_adopt_v2(VeskRuntimeHandle* handle,
                                              const VeskRuntimeAccountInboundRequestV2* request,
                                              VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_adopt_extended_v2(VeskRuntimeHandle* handle,
                                                       const VeskRuntimeAccountInboundRequestV2* request,
                                                       VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_process_v2(VeskRuntimeHandle* handle,
                                                const VeskRuntimeAccountInboxRequestV2* request,
                                                VeskRuntimeAccountInboxResultV2* result);
/* The first copy after sequence; NOT_FOUND when there is none. */
uint32_t vesk_runtime_handle_account_pending_v2(VeskRuntimeHandle* handle,
                                                const VeskRuntimeAccountInboxRequestV2* request,
                                                VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_confirm_ack_v2(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeAccountInboxRequestV2* request,
                                                    VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_confirm_reject_v2(VeskRuntimeHandle* handle,
                                                       const VeskRuntimeAccountInboxRequestV2* request,
                                                       VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_history_frontier_v2(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeAccountInboxRequestV2* request,
                                                         VeskRuntimeAccountInboxResultV2* result);
/* The frontier becomes the larger of the stored one and sequence. */
uint32_t vesk_runtime_handle_account_history_advance_v2(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeAccountInboxRequestV2* request,
                                                        VeskRuntimeAccountInboxResultV2* result);
uint32_t vesk_runtime_handle_account_report_disclosure_v2(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeAccountReportDisclosureRequestV2* request,
                                                          VeskRuntimeAccountReportDisclosureResultV2* result);

uint32_t vesk_runtime_handle_account_outbound_create_v2(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeAccountOutboundRequestV2* request,
                                                        VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_outbound_prepare_v2(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeAccountOutboundRequestV2* request,
                                                         VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_outbound_dispatch_v2(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeAccountOutboundRequestV2* request,
                                                          VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_outbound_complete_v2(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeAccountOutboundRequestV2* request,
                                                          VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_outbound_fail_v2(VeskRuntimeHandle* handle,
                                                      const VeskRuntimeAccountOutboundRequestV2* request,
                                                      VeskRuntimeAccountOutboundResultV3* result);
/* The first record waiting to be sent after outboxId (empty: from the start); NOT_FOUND when
 * there is none. */
uint32_t vesk_runtime_handle_account_outbound_pending_v2(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeAccountOutboundRequestV2* request,
                                                         VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_mutation_create_v3(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeAccountMutationRequestV3* request,
                                                        VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_mutation_complete_v3(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeAccountMutationRequestV3* request,
                                                          VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_attachment_v2(VeskRuntimeHandle* handle,
                                                   const VeskRuntimeAccountAttachmentRequestV2* request,
                                                   VeskRuntimeAccountAttachmentResultV2* result);

/* ---- Layout checks ---- */

#if defined(__cplusplus)
#define VESK_RUNTIME_LAYOUT(condition) static_assert(condition, #condition)
#else
#define VESK_RUNTIME_LAYOUT(condition) _Static_assert(condition, #condition)
#endif

/* The four header words at the start of a struct. */
#define VESK_RUNTIME_HEADER_LAYOUT(type)                                                           \
    VESK_RUNTIME_LAYOUT(offsetof(type, size) == 0 && offsetof(type, version) == 4 &&               \
                        offsetof(type, reserved0) == 8 && offsetof(type, reserved1) == 12)

#if UINTPTR_MAX != 0xFFFFFFFFFFFFFFFFu
#error "the runtime's C interface is laid out for 64-bit targets"
#endif

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeStructHeader);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeStructHeader) == 16);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeText, data) == 0);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeText, length) == 8);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeText) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBytes, data) == 0);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBytes, length) == 8);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeBytes) == 16);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostBuffer, data) == 0);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostBuffer, capacity) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostBuffer, length) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeHostBuffer) == 24);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, size) == 0);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, version) == 4);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, kind) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, reserved0) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, state) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, reserved1) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, text) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventPayloadV1, text2) == VESK_RUNTIME_EVENT_PAYLOAD_SIZE);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeEventPayloadV1) == VESK_RUNTIME_EVENT_MESSAGE_PAYLOAD_SIZE);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, size) == 0);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, version) == 4);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, kind) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, reserved) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, payload) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventV1, payloadSize) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeEventV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeEventSinkV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventSinkV1, userData) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeEventSinkV1, publish) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeEventSinkV1) == 32);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimePlatformV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, userData) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, databasePath) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, protectPath) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, readSecret) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, writeSecret) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, events) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, reserved) == 88);
VESK_RUNTIME_LAYOUT(sizeof(((VeskRuntimePlatformV1*)0)->reserved) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePlatformV1, storageLabel) == 120);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimePlatformV1) == 128);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeHostV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, profileName) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, platform) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, platform) + offsetof(VeskRuntimePlatformV1, events) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, logoutDirectory) == 160);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, protectOwnerLock) == 168);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, ownerLockWaitMilliseconds) == 176);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHostV2, reserved2) == 180);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeHostV2) == 184);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeOpenOptionsV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenOptionsV1, logoutId) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenOptionsV1, userId) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeOpenOptionsV1) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeOpenGenerationResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenGenerationResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenGenerationResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenGenerationResultV1, generation) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeOpenGenerationResultV1) == 32);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeStopGenerationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStopGenerationRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeStopGenerationRequestV1) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeStopGenerationResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStopGenerationResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStopGenerationResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeStopGenerationResultV1) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLogoutHostV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLogoutHostV1, profile) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLogoutHostV1, userData) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLogoutHostV1, logoutDirectory) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLogoutHostV1, protect) == 48);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLogoutHostV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeResumeLogoutResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, logoutId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, userId) == 60);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, deviceId) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeResumeLogoutResultV1, receiptSecret) == 132);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeResumeLogoutResultV1) == 164);

VESK_RUNTIME_HEADER_LAYOUT(VeskLogoutJournalUpdateRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalUpdateRequestV1, logoutId) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalUpdateRequestV1, userId) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskLogoutJournalUpdateRequestV1) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskLogoutJournalUpdateIfRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalUpdateIfRequestV1, statusCode) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalUpdateIfRequestV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalUpdateIfRequestV1, body) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskLogoutJournalUpdateIfRequestV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskLogoutJournalAdvanceRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalAdvanceRequestV1, userData) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalAdvanceRequestV1, effect) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskLogoutJournalAdvanceRequestV1) == 32);

VESK_RUNTIME_HEADER_LAYOUT(VeskLogoutJournalNextRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextRequestV1, databasePath) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextRequestV1, after) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskLogoutJournalNextRequestV1) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskLogoutJournalNextResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextResultV1, state) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextResultV1, nameLength) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskLogoutJournalNextResultV1, name) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskLogoutJournalNextResultV1) == 160);

/* Account entries. */
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountTrustRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, userId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, securityAccountId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, capabilityBundle) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, expectedRevision) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, kind) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, keyGeneration) == 84);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, unused) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, reserved2) == 92);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, encryptionKey) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustRequestV2, signingKey) == 161);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountTrustRequestV2) == 232);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustKeyV2, state) == 4);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustKeyV2, encryptionKey) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustKeyV2, signingKey) == 73);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountTrustKeyV2) == 140);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountTrustResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, hasSnapshot) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, revision) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, highWater) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, revoked) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, keyCount) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, hasPendingKey) == 52);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, userId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, securityAccountId) == 93);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, keys) == 116);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, pendingKey) == 9076);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, notice) == 9216);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountTrustResultV2, dismissed) == 9220);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountTrustResultV2) == 9224);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountCeremonyRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, enrollmentText) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, userId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, securityAccountId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, bundleText) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, bootstrapMode) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowGeneration) == 92);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowKdfVersion) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, reserved2) == 100);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, secret) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowPublicKey) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowNonce) == 136);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowSalt) == 152);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyRequestV2, escrowBlob) == 168);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountCeremonyRequestV2) == 184);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountCeremonyResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, outcome) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, enrollmentValue) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, enrollmentId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, enrollmentTextLength) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, bundleLength) == 84);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, enrollmentBody) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, bundle) == 32856);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowGeneration) == 34904);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowKdfVersion) == 34908);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowPublicKeyLength) == 34912);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowNonceLength) == 34916);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowSaltLength) == 34920);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowBlobLength) == 34924);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowPublicKey) == 34928);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowNonce) == 34993);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowSalt) == 35005);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountCeremonyResultV2, escrowBlob) == 35021);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountCeremonyResultV2) == 36048);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyRequestV1, mode) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyRequestV1, reserved) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRegistrationKeyRequestV1) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyResultV1, status) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyResultV1, keyState) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRegistrationKeyResultV1, registrationKey) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRegistrationKeyResultV1) == 36);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountInboundRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, accountEnvelopeId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, kind) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, copyOwnerSecurityAccountId) == 200);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, header) == 216);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, ciphertext) == 232);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, nonce) == 248);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, createdAt) == 264);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, scheme) == 280);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, cryptoVersion) == 296);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, reserved2) == 300);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, copyRole) == 304);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, senderSigningGeneration) == 308);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, envelopeGeneration) == 312);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, delivered) == 316);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboundRequestV2, sequence) == 320);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountInboundRequestV2) == 328);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountInboxRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, accountEnvelopeId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, messageId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, sequence) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, awaitingConfirmation) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxRequestV2, reserved2) == 68);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountInboxRequestV2) == 72);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountInboxResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, inboxState) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, sequence) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, accountEnvelopeId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, messageId) == 77);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, chatId) == 114);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, senderUserId) == 151);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, senderSecurityAccountId) == 188);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, senderSigningGeneration) == 208);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, copyRole) == 212);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, senderTrustBlocked) == 216);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountInboxResultV2, rejection) == 220);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountInboxResultV2) == 232);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountReportDisclosureRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureRequestV2, messageId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountReportDisclosureRequestV2) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountDisclosureEntryV2, disclosureKey) == 37);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountDisclosureEntryV2) == 69);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountReportDisclosureResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureResultV2, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureResultV2, entryCount) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountReportDisclosureResultV2, entries) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountReportDisclosureResultV2) == 176);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountOutboundRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, relationRevision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, outboxId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, clientIntentId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, recipientSecurityAccountId) == 144);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, text) == 160);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, optionalReferenceId) == 176);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, capabilityText1) == 192);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, capabilityValue1) == 240);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, capabilityValue2) == 248);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, capabilityFlag1) == 256);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, failure) == 268);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, attempt) == 272);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, attemptGeneration) == 280);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, submission) == 288);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, acceptedMessageId) == 304);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, acceptedCreatedAt) == 384);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundRequestV2, acceptedStatus) == 400);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountOutboundRequestV2) == 416);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, mutationKind) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, base) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, targetMessageId) == 432);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, expectedRevision) == 448);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, acceptedRevision) == 456);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountMutationRequestV3, reserved2) == 460);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountMutationRequestV3) == 464);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountOutboundResultV3);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, state) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, revision) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, attempt) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, attemptGeneration) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, hasSubmission) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, hasAcceptance) == 60);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, outboxId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, messageId) == 101);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, clientMessageId) == 138);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, clientIntentId) == 175);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, chatId) == 212);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, senderUserId) == 249);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, senderSecurityAccountId) == 286);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, intentReferenceId) == 306);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, recipientUserId) == 343);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, recipientSecurityAccountId) == 380);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, text) == 400);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, optionalReferenceId) == 5269);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, submissionLength) == 5308);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, reserved2) == 5312);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, textLength) == 5316);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, submission) == 5320);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, acceptedMessageId) == 54472);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, recipientAccountEnvelopeId) == 54620);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, acceptedCreatedAt) == 54657);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, acceptedStatus) == 54722);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundResultV3, kind) == 54740);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountOutboundResultV3) == 54744);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, operation) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, routeGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, transferId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, afterTransferId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, clientIntentId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, optionalReferenceId) == 176);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, createdAt) == 192);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentRequestV2, metadata) == 208);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountAttachmentRequestV2) == 224);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, status) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, routeGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, transferId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, outbound) == 168);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountAttachmentResultV2) == 54912);

#undef VESK_RUNTIME_HEADER_LAYOUT
#undef VESK_RUNTIME_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUNTIME_H */
