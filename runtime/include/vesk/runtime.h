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

/* ---- Opening, binding and closing a handle ---- */

/* Status of VeskRuntimeOpenResultV1. 9 is never written. */
enum {
    VESK_RUNTIME_OPEN_OPENED = 1,
    VESK_RUNTIME_OPEN_HOST_INVALID = 2,       /* a required callback missing or the profile name invalid; initial */
    VESK_RUNTIME_OPEN_PATH_INVALID = 3,       /* database path or storage label not obtained, or invalid */
    VESK_RUNTIME_OPEN_PROTECTION_FAILED = 4,  /* the database file protection; see detail */
    VESK_RUNTIME_OPEN_DATABASE_FAILED = 5,
    VESK_RUNTIME_OPEN_INTERNAL_FAILURE = 6,
    VESK_RUNTIME_OPEN_OWNER_BUSY = 7,         /* the profile's owner lock is held elsewhere, after the wait */
    VESK_RUNTIME_OPEN_LAYOUT_INVALID = 8,     /* not the expected layout, or another owner's storage */
    VESK_RUNTIME_OPEN_LOGOUT_IN_PROGRESS = 10,
    VESK_RUNTIME_OPEN_LOGOUT_LOCK_FAILED = 11  /* logout folder or owner lock, or the options' intent */
};
/* Detail of the open result: 0 except after PROTECTION_FAILED. */
enum {
    VESK_RUNTIME_OPEN_DETAIL_NONE = 0,
    VESK_RUNTIME_OPEN_DETAIL_PLATFORM_PROTECTION = 1, /* the host's protectPath refused */
    VESK_RUNTIME_OPEN_DETAIL_OTHER_PROTECTION = 2
};

/* Client kinds of the bind request; any other value binds the kind unknown. */
enum {
    VESK_RUNTIME_CLIENT_IOS = 1,
    VESK_RUNTIME_CLIENT_ANDROID = 2,
    VESK_RUNTIME_CLIENT_WINDOWS = 3
};
/* Status and detail of VeskRuntimeBindProfileResultV1. */
enum {
    VESK_RUNTIME_BIND_BOUND = 1,
    VESK_RUNTIME_BIND_STALE_GENERATION = 2,
    VESK_RUNTIME_BIND_FAILED = 3
};
enum {
    VESK_RUNTIME_BIND_IDENTITY_CREATED = 1,
    VESK_RUNTIME_BIND_IDENTITY_PRESENT = 2,
    VESK_RUNTIME_BIND_INVALID_INPUT = 3, /* the initial value */
    VESK_RUNTIME_BIND_DETAIL_STALE = 4,
    VESK_RUNTIME_BIND_ID_GENERATION_FAILED = 5,
    VESK_RUNTIME_BIND_SAVE_FAILED = 6
};

/* The object open_with_options hands out: an open, bound handle with its generation, for a
 * profile whose logout is in the middle of a device replacement. Opaque; freed by destroy. */
typedef struct VeskRuntimeProfileRuntime VeskRuntimeProfileRuntime;

/* Version 1, minimum size 24; detail must arrive 0. */
typedef struct VeskRuntimeOpenResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t detail;
} VeskRuntimeOpenResultV1;

/* Version 2, minimum size 48. */
typedef struct VeskRuntimeBindProfileRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText userId; /* 1 to 256 bytes: the account's user id */
    uint32_t clientKind;
    uint32_t reserved2; /* must be 0 */
} VeskRuntimeBindProfileRequestV2;

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeBindProfileResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t detail;
    uint64_t reserved2; /* written 0 */
} VeskRuntimeBindProfileResultV1;

/* Opens the runtime of the host table's profile: takes the profile's owner lock, checks the layout
 * and the storage-owner markers, opens the database and builds the runtime. *slot is set to null
 * first and receives the handle with status OPENED. Structural faults return 1 to 5 before any
 * callback runs; everything later is a status. */
uint32_t vesk_runtime_handle_open_v2(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot,
                                     VeskRuntimeOpenResultV1* result);
/* Opens, opens a generation and binds (client kind windows) for a profile whose logout intent,
 * named by the options, is replacing the device. *slot must be null. */
uint32_t vesk_runtime_handle_open_with_options_v2(const VeskRuntimeHostV2* host,
                                                  const VeskRuntimeOpenOptionsV1* options,
                                                  const VeskRuntimeText* userId, VeskRuntimeProfileRuntime** slot,
                                                  VeskRuntimeOpenResultV1* result);
/* Waits until no call runs on the handle, closes it and sets *slot to null; 1 for a null slot
 * pointer, 0 otherwise (also for an empty slot). */
uint32_t vesk_runtime_handle_close(VeskRuntimeHandle** slot);
/* Closes the object's handle as close does and frees the object; *slot becomes null. */
uint32_t vesk_runtime_handle_destroy(VeskRuntimeProfileRuntime** slot);
/* Makes sure the profile has a device identity (created once, kept for good). */
uint32_t vesk_runtime_handle_bind_profile_v2(VeskRuntimeHandle* handle, const VeskRuntimeBindProfileRequestV2* request,
                                             VeskRuntimeBindProfileResultV1* result);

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

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeOpenResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeOpenResultV1, detail) == 20);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeOpenResultV1) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeBindProfileRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileRequestV2, userId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileRequestV2, clientKind) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileRequestV2, reserved2) == 44);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeBindProfileRequestV2) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeBindProfileResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileResultV1, detail) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeBindProfileResultV1, reserved2) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeBindProfileResultV1) == 32);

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

#undef VESK_RUNTIME_HEADER_LAYOUT
#undef VESK_RUNTIME_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUNTIME_H */
