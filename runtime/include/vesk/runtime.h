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

/* ---- Conversation stream: live events, conversation state, resume cursor, replay quarantine,
 * history pages and message mutations ----
 *
 * Every request carries the caller's generation at offset 16; an entry whose generation is not
 * current answers its stale status and changes nothing. Texts are views (1 to 1024 bytes unless
 * a field says otherwise). Optional text views are absent when pointer and length are both 0; a
 * non-null pointer with length 0 is invalid. Reserved words that must be 0 answer return code 4:
 * "before the result" words before the result is touched, "after the header" words once the
 * result header and its default status are written. */

/* The one result shape of the entries that answer only a status: the word at 20 is written 0. */
typedef struct VeskRuntimeStatusResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
} VeskRuntimeStatusResultV1;

/* -- Live and critical application events -- */

/* Status of both admit entries. */
enum {
    VESK_RUNTIME_ADMIT_STORED = 1,
    VESK_RUNTIME_ADMIT_ALREADY_STORED = 2,
    VESK_RUNTIME_ADMIT_CURSOR_TAKEN = 3,       /* another event holds this cursor */
    VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER = 4,   /* not after the stored resume cursor */
    VESK_RUNTIME_ADMIT_INVALID = 5,            /* the initial value */
    VESK_RUNTIME_ADMIT_NO_DEVICE_IDENTITY = 6,
    VESK_RUNTIME_ADMIT_OTHER_DEVICE = 7,
    VESK_RUNTIME_ADMIT_STALE = 8,
    VESK_RUNTIME_ADMIT_FAILED = 9,
    VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT = 10,
    VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT = 11
};
/* Status of the load entry. */
enum {
    VESK_RUNTIME_LOAD_EVENT_FOUND = 1,
    VESK_RUNTIME_LOAD_EVENT_NONE = 2,
    VESK_RUNTIME_LOAD_EVENT_STALE = 3,
    VESK_RUNTIME_LOAD_EVENT_BUFFER_TOO_SMALL = 4, /* sizes set, the payload not copied */
    VESK_RUNTIME_LOAD_EVENT_FAILED = 5            /* the initial value */
};
/* Status of the release entry. */
enum {
    VESK_RUNTIME_RELEASE_EVENT_RELEASED = 1,
    VESK_RUNTIME_RELEASE_EVENT_NOT_STORED = 2,
    VESK_RUNTIME_RELEASE_EVENT_OTHER_GENERATION = 3,
    VESK_RUNTIME_RELEASE_EVENT_STALE = 4,
    VESK_RUNTIME_RELEASE_EVENT_FAILED = 5 /* the initial value */
};
enum {
    VESK_RUNTIME_EVENT_PAYLOAD_MAX = 65536,
    VESK_RUNTIME_EVENT_CURSOR_CAPACITY = 1024,
    VESK_RUNTIME_EVENT_TYPE_CAPACITY = 128
};

/* Version 1, minimum size 104. eventType is exactly one of "chat.unread",
 * "contact_requests.snapshot", "chat.message_send_decision", "message.delivered",
 * "message.read"; the payload holds 1 to 65536 bytes. */
typedef struct VeskRuntimeAdmitLiveEventRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText resumeCursor;
    VeskRuntimeText eventType; /* 1 to 128 bytes */
    VeskRuntimeBytes payload;
} VeskRuntimeAdmitLiveEventRequestV1;

/* Version 1, minimum size 128; reserved2 must be 0 (before the result). */
typedef struct VeskRuntimeAdmitSendDecisionRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    int64_t relationRevision; /* above 0 */
    int64_t decisionVersion;  /* above 0 */
    uint32_t decisionCode;    /* 1 to 5 */
    uint32_t reserved2;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText resumeCursor;
    VeskRuntimeText conversationId;
    VeskRuntimeBytes payload;
} VeskRuntimeAdmitSendDecisionRequestV1;

/* Version 1, minimum size 24. */
typedef VeskRuntimeStatusResultV1 VeskRuntimeAdmitLiveEventResultV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeAdmitSendDecisionResultV1;

/* Version 1, minimum size 80. payloadBuffer may be null only with payloadCapacity 0;
 * payloadLength is required. */
typedef struct VeskRuntimeLoadApplicationEventsRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    uint8_t* payloadBuffer;
    uint64_t payloadCapacity;
    uint64_t* payloadLength;
} VeskRuntimeLoadApplicationEventsRequestV1;

/* Version 1, minimum size 1200; bytes 20 to 1199 are zeroed before work. */
typedef struct VeskRuntimeLoadApplicationEventsResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t resumeCursorLength;
    uint32_t eventTypeLength;
    uint32_t reserved2; /* written 0 */
    uint64_t eventGeneration; /* pass back to release */
    uint64_t payloadSize;
    char resumeCursor[VESK_RUNTIME_EVENT_CURSOR_CAPACITY]; /* no terminator */
    char eventType[VESK_RUNTIME_EVENT_TYPE_CAPACITY];      /* no terminator */
} VeskRuntimeLoadApplicationEventsResultV1;

/* Version 1, minimum size 80; eventGeneration is not 0. */
typedef struct VeskRuntimeReleaseApplicationEventRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t eventGeneration;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText resumeCursor;
} VeskRuntimeReleaseApplicationEventRequestV1;

/* Version 1, minimum size 24. */
typedef VeskRuntimeStatusResultV1 VeskRuntimeReleaseApplicationEventResultV1;

/* Keeps a live frame (and moves the resume cursor to it) until it is released. */
uint32_t vesk_runtime_handle_admit_live_event_v1(VeskRuntimeHandle* handle,
                                                 const VeskRuntimeAdmitLiveEventRequestV1* request,
                                                 VeskRuntimeAdmitLiveEventResultV1* result);
/* The same for "chat.message_send_decision", applying its decision to the conversation. */
uint32_t vesk_runtime_handle_admit_send_decision_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeAdmitSendDecisionRequestV1* request,
                                                    VeskRuntimeAdmitSendDecisionResultV1* result);
/* The oldest kept event of the device. */
uint32_t vesk_runtime_handle_load_application_events_v1(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeLoadApplicationEventsRequestV1* request,
                                                        VeskRuntimeLoadApplicationEventsResultV1* result);
/* Removes a handled event: its cursor and the eventGeneration the load answered. */
uint32_t vesk_runtime_handle_release_application_event_v1(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeReleaseApplicationEventRequestV1* request,
                                                          VeskRuntimeReleaseApplicationEventResultV1* result);

/* -- Conversation reads, removals and relation decisions -- */

/* Status of record/mark conversation read, unread count, record message read and the pending
 * list (the store's answer passed through). */
enum {
    VESK_RUNTIME_READS_DONE = 1,
    VESK_RUNTIME_READS_UNCHANGED = 2,
    VESK_RUNTIME_READS_NONE = 3,
    VESK_RUNTIME_READS_INVALID = 4,
    VESK_RUNTIME_READS_STALE = 5,
    VESK_RUNTIME_READS_FAILED = 6
};
/* Status of the four removal entries. */
enum {
    VESK_RUNTIME_REMOVAL_DONE = 1, /* recorded, removed (read), retired */
    VESK_RUNTIME_REMOVAL_NOT_REMOVED = 2,
    VESK_RUNTIME_REMOVAL_INVALID = 3,
    VESK_RUNTIME_REMOVAL_STALE = 4,
    VESK_RUNTIME_REMOVAL_FAILED = 5
};
/* Status of the decision write. */
enum {
    VESK_RUNTIME_DECISION_WRITE_STORED = 1,
    VESK_RUNTIME_DECISION_WRITE_SAME = 2,
    VESK_RUNTIME_DECISION_WRITE_NEWER_KEPT = 3,
    VESK_RUNTIME_DECISION_WRITE_CONFLICT_KEPT = 4,
    VESK_RUNTIME_DECISION_WRITE_INVALID = 5,
    VESK_RUNTIME_DECISION_WRITE_OTHER_DEVICE = 6, /* also: no device identity */
    VESK_RUNTIME_DECISION_WRITE_STALE = 7,
    VESK_RUNTIME_DECISION_WRITE_FAILED = 8
};
/* Status of the decision read. */
enum {
    VESK_RUNTIME_DECISION_READ_FOUND = 1,
    VESK_RUNTIME_DECISION_READ_NONE = 2,
    VESK_RUNTIME_DECISION_READ_STALE = 3,
    VESK_RUNTIME_DECISION_READ_INVALID = 4,
    VESK_RUNTIME_DECISION_READ_FAILED = 5
};
enum { VESK_RUNTIME_READ_POINT_TEXT_CAPACITY = 64 };

/* Version 1, minimum size 96; reserved2 must be 0 (before the result). */
typedef struct VeskRuntimeWriteDirectRelationDecisionRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    int64_t relationRevision;
    int64_t decisionVersion;
    uint32_t decisionCode; /* 1 to 5 */
    uint32_t reserved2;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText conversationId;
} VeskRuntimeWriteDirectRelationDecisionRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeWriteDirectRelationDecisionResultV1;

/* Version 1, minimum size 40: the requests that name one conversation. */
typedef struct VeskRuntimeConversationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
} VeskRuntimeConversationRequestV1;
typedef VeskRuntimeConversationRequestV1 VeskRuntimeReadDirectRelationDecisionRequestV1;
typedef VeskRuntimeConversationRequestV1 VeskRuntimePresumeConversationRemovalRequestV1;
typedef VeskRuntimeConversationRequestV1 VeskRuntimeReadConversationRemovalRequestV1;

/* Version 1, minimum size 40; the three values only with FOUND. */
typedef struct VeskRuntimeReadDirectRelationDecisionResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t decisionCode;
    int64_t relationRevision;
    int64_t decisionVersion;
} VeskRuntimeReadDirectRelationDecisionResultV1;

/* Version 1, minimum size 72: a read point the server reported. */
typedef struct VeskRuntimeRecordConversationReadRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText readUpToMessageId;
    VeskRuntimeText readUpToAt; /* 1 to 64 bytes */
} VeskRuntimeRecordConversationReadRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeRecordConversationReadResultV1;

/* Version 1, minimum size 72: the exact point the pending list gave. */
typedef struct VeskRuntimeMarkConversationReadReportedRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText readUpToAt; /* 1 to 64 bytes */
    VeskRuntimeText readUpToMessageId;
} VeskRuntimeMarkConversationReadReportedRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeMarkConversationReadReportedResultV1;

/* Version 1, minimum size 56; the trailing words are written 0 and not read. */
typedef struct VeskRuntimeReadConversationUnreadRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    uint64_t reserved2[2];
} VeskRuntimeReadConversationUnreadRequestV1;

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeReadConversationUnreadResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    int64_t unreadCount;
} VeskRuntimeReadConversationUnreadResultV1;

/* Version 1, minimum size 56: the person read the conversation up to a shown message. */
typedef struct VeskRuntimeRecordMessageReadRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText messageId;
} VeskRuntimeRecordMessageReadRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeRecordMessageReadResultV1;

/* Version 1, minimum size 56; the trailing words are written 0 and not read. */
typedef struct VeskRuntimeListPendingConversationReadsRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t reserved2[4];
} VeskRuntimeListPendingConversationReadsRequestV1;

/* Version 1, minimum size 232, zeroed from 16: the oldest unreported point. */
typedef struct VeskRuntimeListPendingConversationReadsResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint32_t conversationIdLength;
    uint32_t readUpToAtLength;
    uint32_t readUpToMessageIdLength;
    uint32_t reserved3; /* written 0 */
    char conversationId[VESK_RUNTIME_READ_POINT_TEXT_CAPACITY];    /* no terminators */
    char readUpToAt[VESK_RUNTIME_READ_POINT_TEXT_CAPACITY];
    char readUpToMessageId[VESK_RUNTIME_READ_POINT_TEXT_CAPACITY];
} VeskRuntimeListPendingConversationReadsResultV1;

typedef VeskRuntimeStatusResultV1 VeskRuntimePresumeConversationRemovalResultV1;

/* Version 1, minimum size 72: the removal point the server confirmed. */
typedef struct VeskRuntimeRecordConversationRemovalRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText removedUpToAt;
    VeskRuntimeText removedUpToMessageId; /* optional */
} VeskRuntimeRecordConversationRemovalRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeRecordConversationRemovalResultV1;

/* Version 1, minimum size 24: removed is 1 only with DONE. */
typedef struct VeskRuntimeReadConversationRemovalResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t removed;
} VeskRuntimeReadConversationRemovalResultV1;

/* Version 1, minimum size 56. */
typedef struct VeskRuntimeRetireConversationRemovalRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText laterThan; /* optional */
} VeskRuntimeRetireConversationRemovalRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeRetireConversationRemovalResultV1;

uint32_t vesk_runtime_handle_write_direct_relation_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeWriteDirectRelationDecisionRequestV1* request,
    VeskRuntimeWriteDirectRelationDecisionResultV1* result);
uint32_t vesk_runtime_handle_read_direct_relation_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeReadDirectRelationDecisionRequestV1* request,
    VeskRuntimeReadDirectRelationDecisionResultV1* result);
uint32_t vesk_runtime_handle_record_conversation_read_v1(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeRecordConversationReadRequestV1* request,
                                                         VeskRuntimeRecordConversationReadResultV1* result);
uint32_t vesk_runtime_handle_mark_conversation_read_reported_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeMarkConversationReadReportedRequestV1* request,
    VeskRuntimeMarkConversationReadReportedResultV1* result);
uint32_t vesk_runtime_handle_read_conversation_unread_v1(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeReadConversationUnreadRequestV1* request,
                                                         VeskRuntimeReadConversationUnreadResultV1* result);
uint32_t vesk_runtime_handle_record_message_read_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeRecordMessageReadRequestV1* request,
                                                    VeskRuntimeRecordMessageReadResultV1* result);
uint32_t vesk_runtime_handle_list_pending_conversation_reads_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeListPendingConversationReadsRequestV1* request,
    VeskRuntimeListPendingConversationReadsResultV1* result);
uint32_t vesk_runtime_handle_presume_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimePresumeConversationRemovalRequestV1* request,
    VeskRuntimePresumeConversationRemovalResultV1* result);
uint32_t vesk_runtime_handle_record_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationRemovalRequestV1* request,
    VeskRuntimeRecordConversationRemovalResultV1* result);
uint32_t vesk_runtime_handle_read_conversation_removal_v1(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeReadConversationRemovalRequestV1* request,
                                                          VeskRuntimeReadConversationRemovalResultV1* result);
uint32_t vesk_runtime_handle_retire_conversation_removal_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeRetireConversationRemovalRequestV1* request,
    VeskRuntimeRetireConversationRemovalResultV1* result);

/* -- Resume cursor and inbound recovery -- */

/* boundary of the advance request. */
enum {
    VESK_RUNTIME_BOUNDARY_COVERED = 1,
    VESK_RUNTIME_BOUNDARY_RESUME_UNAVAILABLE = 2,
    VESK_RUNTIME_BOUNDARY_RESUME_REJECTED = 3,
    VESK_RUNTIME_BOUNDARY_REPLAY_RESET = 4
};
/* Status of the advance entry. */
enum {
    VESK_RUNTIME_ADVANCE_MOVED = 1, /* moved, or the replay reset removed the cursor */
    VESK_RUNTIME_ADVANCE_UNCHANGED = 2,
    VESK_RUNTIME_ADVANCE_REGRESSION = 3,
    VESK_RUNTIME_ADVANCE_INVALID = 4, /* the initial value */
    VESK_RUNTIME_ADVANCE_NO_DEVICE_IDENTITY = 5,
    VESK_RUNTIME_ADVANCE_OTHER_DEVICE = 6,
    VESK_RUNTIME_ADVANCE_STALE = 7,
    VESK_RUNTIME_ADVANCE_FAILED = 8
};
/* Status of the recover entry. */
enum {
    VESK_RUNTIME_RECOVER_RESUME = 1,    /* resume from resumeCursor */
    VESK_RUNTIME_RECOVER_NO_CURSOR = 2, /* none stored, or a full replay is required */
    VESK_RUNTIME_RECOVER_INVALID = 3,   /* the initial value */
    VESK_RUNTIME_RECOVER_NO_DEVICE_IDENTITY = 4,
    VESK_RUNTIME_RECOVER_OTHER_DEVICE = 5,
    VESK_RUNTIME_RECOVER_STALE = 6,
    VESK_RUNTIME_RECOVER_FAILED = 7
};

/* Version 1, minimum size 80; reserved2 must be 0 (after the header). */
typedef struct VeskRuntimeAdvanceResumeCursorRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t boundary;
    uint32_t reserved2;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText resumeCursor; /* optional; required by REPLAY_RESET */
} VeskRuntimeAdvanceResumeCursorRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeAdvanceResumeCursorResultV1;

/* Version 1, minimum size 56. */
typedef struct VeskRuntimeRecoverInboundRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
} VeskRuntimeRecoverInboundRequestV1;

/* Version 1, minimum size 1048, zeroed from 16. */
typedef struct VeskRuntimeRecoverInboundResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t resumeCursorLength;
    char resumeCursor[VESK_RUNTIME_EVENT_CURSOR_CAPACITY]; /* no terminator */
} VeskRuntimeRecoverInboundResultV1;

uint32_t vesk_runtime_handle_advance_resume_cursor_v1(VeskRuntimeHandle* handle,
                                                      const VeskRuntimeAdvanceResumeCursorRequestV1* request,
                                                      VeskRuntimeAdvanceResumeCursorResultV1* result);
/* Finishes interrupted inbound work, then answers the cursor to resume from. */
uint32_t vesk_runtime_handle_recover_inbound_v1(VeskRuntimeHandle* handle,
                                                const VeskRuntimeRecoverInboundRequestV1* request,
                                                VeskRuntimeRecoverInboundResultV1* result);

/* -- Replay record quarantine -- */

enum {
    VESK_RUNTIME_QUARANTINE_STORED = 1,
    VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER = 2,
    VESK_RUNTIME_QUARANTINE_INVALID = 3, /* the initial value */
    VESK_RUNTIME_QUARANTINE_NO_DEVICE_IDENTITY = 4,
    VESK_RUNTIME_QUARANTINE_OTHER_DEVICE = 5,
    VESK_RUNTIME_QUARANTINE_STALE = 6,
    VESK_RUNTIME_QUARANTINE_FAILED = 7
};

/* Version 1, minimum size 112; reserved2 must be 0 (before the result). A payload longer than
 * 65536 bytes is kept cut with its full length. */
typedef struct VeskRuntimeQuarantineReplayRecordRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation; /* not 0 */
    uint32_t reason;     /* 1 to 3 */
    uint32_t reserved2;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText resumeCursor;
    VeskRuntimeText eventType; /* kept empty when invalid */
    const uint8_t* payload;    /* may be null only with payloadLength 0 */
    uint64_t payloadLength;
} VeskRuntimeQuarantineReplayRecordRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeQuarantineReplayRecordResultV1;

uint32_t vesk_runtime_handle_quarantine_replay_record_v1(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeQuarantineReplayRecordRequestV1* request,
                                                         VeskRuntimeQuarantineReplayRecordResultV1* result);

/* -- History page -- */

enum {
    VESK_RUNTIME_HISTORY_WRITTEN = 1,
    VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL = 2, /* counts and text bytes set, nothing copied */
    VESK_RUNTIME_HISTORY_STALE = 3,
    VESK_RUNTIME_HISTORY_REFUSED = 4, /* unknown anchor and the like */
    VESK_RUNTIME_HISTORY_FAILED = 5,
    VESK_RUNTIME_HISTORY_INVALID = 6 /* the initial value */
};
enum {
    VESK_RUNTIME_HISTORY_KIND_MESSAGE = 1,
    VESK_RUNTIME_HISTORY_KIND_ATTACHMENT = 2,
    VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING = 1,
    VESK_RUNTIME_HISTORY_DIRECTION_INCOMING = 2,
    VESK_RUNTIME_HISTORY_PAGE_MAX = 50
};
/* Bits of VeskRuntimeHistoryItemV1.flags. */
enum {
    VESK_RUNTIME_HISTORY_HAS_MESSAGE_ID = 1,
    VESK_RUNTIME_HISTORY_HAS_CLIENT_MESSAGE_ID = 2,
    VESK_RUNTIME_HISTORY_RETRY_PENDING = 4,
    VESK_RUNTIME_HISTORY_HAS_REPLY_TARGET = 8,
    VESK_RUNTIME_HISTORY_HAS_EDITED_AT = 16
};

/* A text of the page: offset and length in the caller's text buffer; {0, 0} when absent. */
typedef struct VeskRuntimeTextSpan {
    uint64_t offset;
    uint64_t length;
} VeskRuntimeTextSpan;

/* 360 bytes; the attachment fields are 0 for a message. */
typedef struct VeskRuntimeHistoryItemV1 {
    uint32_t kind;
    uint32_t reserved0;
    VeskRuntimeTextSpan itemId;
    VeskRuntimeTextSpan messageId;
    VeskRuntimeTextSpan conversationId;
    VeskRuntimeTextSpan clientMessageId;
    VeskRuntimeTextSpan body;
    VeskRuntimeTextSpan createdAt;
    uint64_t generation;
    uint32_t direction;
    uint32_t state; /* the stored state plus one */
    uint32_t flags;
    uint32_t reserved1;
    VeskRuntimeTextSpan projectionId;
    VeskRuntimeTextSpan orderKey;
    VeskRuntimeTextSpan replyTargetMessageId;
    VeskRuntimeTextSpan editedAt;
    uint32_t revision;
    uint32_t reserved2;
    VeskRuntimeTextSpan transferId;
    VeskRuntimeTextSpan metadata;
    VeskRuntimeTextSpan storageKey;
    VeskRuntimeTextSpan contentIdentity;
    VeskRuntimeTextSpan senderUserId;
    VeskRuntimeTextSpan senderDeviceId;
    uint64_t sourceByteLength;
    uint64_t transferGeneration;
    uint32_t transferDirection; /* 1 outgoing, 2 incoming */
    uint32_t transferState;     /* plus one */
    uint32_t transferRetryPending;
    uint32_t uploadAttemptState; /* plus one; 0 without an attempt */
    uint64_t totalCiphertextBytes;
    uint64_t bytesTransferred;
    uint64_t uploadAttemptSequence;
    uint64_t actionFlags;
} VeskRuntimeHistoryItemV1;

/* Version 1, minimum size 104. anchor (optional) is the item id of the first item of the newer
 * page; reserved2 must be 0 (an invalid request, not a return code). */
typedef struct VeskRuntimeReadHistoryPageRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText conversationId;
    VeskRuntimeText anchor;
    uint32_t limit; /* 1 to 50 */
    uint32_t reserved2;
    VeskRuntimeHistoryItemV1* items; /* null only with itemCapacity 0 */
    uint64_t itemCapacity;
    char* textBuffer; /* null only with textCapacity 0 */
    uint64_t textCapacity;
    uint64_t* textNeeded; /* required */
} VeskRuntimeReadHistoryPageRequestV1;

/* Version 1, minimum size 56. */
typedef struct VeskRuntimeReadHistoryPageResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t hasMore;
    uint64_t generation;
    uint64_t itemCount;
    uint64_t itemCountAgain;
    uint64_t textBytes;
} VeskRuntimeReadHistoryPageResultV1;

/* Up to limit items before the anchor (the newest without one), oldest first. */
uint32_t vesk_runtime_handle_read_history_page_v1(VeskRuntimeHandle* handle,
                                                  const VeskRuntimeReadHistoryPageRequestV1* request,
                                                  VeskRuntimeReadHistoryPageResultV1* result);

/* -- Message mutations -- */

enum {
    VESK_RUNTIME_MUTATION_HIDE = 1,
    VESK_RUNTIME_MUTATION_REVOKE = 2,
    VESK_RUNTIME_MUTATION_EDIT = 3
};
/* Status of the create entry. */
enum {
    VESK_RUNTIME_CREATE_MUTATION_CREATED = 1,
    VESK_RUNTIME_CREATE_MUTATION_DUPLICATE = 2,
    VESK_RUNTIME_CREATE_MUTATION_CONFLICT = 3,
    VESK_RUNTIME_CREATE_MUTATION_INVALID = 4, /* the initial value */
    VESK_RUNTIME_CREATE_MUTATION_STALE = 5,
    VESK_RUNTIME_CREATE_MUTATION_FAILED = 6,
    VESK_RUNTIME_CREATE_MUTATION_APPLIED_HERE = 7 /* a hide applied at once */
};
/* Status of the list entry. */
enum {
    VESK_RUNTIME_LIST_MUTATION_FOUND = 1,
    VESK_RUNTIME_LIST_MUTATION_NONE = 2,
    VESK_RUNTIME_LIST_MUTATION_BUFFER_TOO_SMALL = 3,
    VESK_RUNTIME_LIST_MUTATION_STALE = 4,
    VESK_RUNTIME_LIST_MUTATION_FAILED = 5 /* the initial value */
};
/* outcome of the complete request and status of the complete entry. */
enum {
    VESK_RUNTIME_MUTATION_OUTCOME_ACCEPTED = 1,
    VESK_RUNTIME_MUTATION_OUTCOME_RETRYABLE = 2,
    VESK_RUNTIME_MUTATION_OUTCOME_REJECTED = 3
};
enum {
    VESK_RUNTIME_COMPLETE_MUTATION_COMPLETED = 1,
    VESK_RUNTIME_COMPLETE_MUTATION_RETRY_RECORDED = 2,
    VESK_RUNTIME_COMPLETE_MUTATION_FAILURE_RECORDED = 3,
    VESK_RUNTIME_COMPLETE_MUTATION_ALREADY_COMPLETED = 4,
    VESK_RUNTIME_COMPLETE_MUTATION_NOT_FOUND = 5,
    VESK_RUNTIME_COMPLETE_MUTATION_CONFLICT = 6,
    VESK_RUNTIME_COMPLETE_MUTATION_INVALID = 7, /* the initial value */
    VESK_RUNTIME_COMPLETE_MUTATION_STALE = 8,
    VESK_RUNTIME_COMPLETE_MUTATION_FAILED = 9
};
enum { VESK_RUNTIME_MUTATION_ID_CAPACITY = 64, VESK_RUNTIME_UUID_LENGTH = 36 };

/* Version 1, minimum size 168; reserved2 and reserved3 must be 0 (after the header). Ids are
 * lower-case UUID texts. A hide takes no replacement, user number or device ids; a revoke or
 * edit needs both device ids or a recipient user number. */
typedef struct VeskRuntimeCreateMessageMutationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t kind;
    uint32_t expectedRevision; /* edit: 1 to 2147483646; else 0 */
    uint32_t reserved2;
    uint32_t reserved3;
    VeskRuntimeText conversationId;
    VeskRuntimeText messageId;
    VeskRuntimeText mutationId;
    VeskRuntimeText senderDeviceId;    /* optional */
    VeskRuntimeText recipientDeviceId; /* optional */
    VeskRuntimeText usedAt;            /* 1 to 128 bytes */
    VeskRuntimeText replacementText;   /* edit: 1 to 5000 bytes; else null and 0 */
    VeskRuntimeText recipientUserNumber; /* optional */
} VeskRuntimeCreateMessageMutationRequestV1;

/* Version 1, minimum size 104. */
typedef struct VeskRuntimeCreateMessageMutationResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2;   /* written 0 */
    uint64_t generation;  /* with CREATED only */
    uint32_t mutationIdLength;
    uint32_t reserved3;   /* written 0 */
    char mutationId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
} VeskRuntimeCreateMessageMutationResultV1;

/* Version 1, minimum size 64; payloadLength is required (return code 1). */
typedef struct VeskRuntimeListOutboundMessageMutationsRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText cursor; /* optional: the mutation id to continue after */
    uint8_t* payloadBuffer;
    uint64_t payloadCapacity;
    uint64_t* payloadLength;
} VeskRuntimeListOutboundMessageMutationsRequestV1;

/* Version 1, minimum size 392. */
typedef struct VeskRuntimeListOutboundMessageMutationsResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t kind;
    uint32_t expectedRevision;
    uint32_t carriesArtifact; /* 1 for revoke and edit */
    uint64_t generation;
    uint64_t payloadLength;
    uint32_t mutationIdLength;
    uint32_t conversationIdLength;
    uint32_t messageIdLength;
    uint32_t senderDeviceIdLength;    /* 0 when absent */
    uint32_t recipientDeviceIdLength; /* 0 when absent */
    uint32_t reserved2;               /* written 0 */
    char mutationId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
    char conversationId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
    char messageId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
    char senderDeviceId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
    char recipientDeviceId[VESK_RUNTIME_MUTATION_ID_CAPACITY];
} VeskRuntimeListOutboundMessageMutationsResultV1;

/* Version 1, minimum size 112; reserved2 and reserved3 must be 0 (after the header). Accepted:
 * no error code; otherwise an error code, no edited-at and server revision 0. */
typedef struct VeskRuntimeCompleteOutboundMessageMutationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;         /* not 0 */
    uint64_t mutationGeneration; /* not 0 */
    uint32_t outcome;
    uint32_t serverRevision;
    uint32_t reserved2;
    uint32_t reserved3;
    VeskRuntimeText mutationId;
    VeskRuntimeText messageId;
    VeskRuntimeText serverEditedAt; /* optional, at most 128 bytes */
    VeskRuntimeText errorCode;      /* optional, at most 128 bytes */
} VeskRuntimeCompleteOutboundMessageMutationRequestV1;

/* Version 1, minimum size 104. */
typedef struct VeskRuntimeCompleteOutboundMessageMutationResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint64_t mutationGeneration;
    uint32_t mutationIdLength; /* 36 */
    uint32_t reserved3;        /* written 0 */
    char mutationId[VESK_RUNTIME_UUID_LENGTH];
    uint8_t reserved4[28];     /* written 0 */
} VeskRuntimeCompleteOutboundMessageMutationResultV1;

/* Version 1, minimum size 200; reserved2 must be 0 (after the header). Hide: no sender device,
 * no payload, revisions 0, actor equal to the recipient user; revoke and edit: a sender device
 * and 1 to 65534 payload bytes, edit revision = expectedRevision + 1. */
typedef struct VeskRuntimeApplyMessageMutationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t mutationKind;
    uint32_t expectedRevision;
    uint32_t revision;
    uint32_t reserved2;
    VeskRuntimeText resumeCursor;
    VeskRuntimeText conversationId;
    VeskRuntimeText messageId;
    VeskRuntimeText mutationId;
    VeskRuntimeText actorUserId;
    VeskRuntimeText senderDeviceId; /* optional */
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    VeskRuntimeText mutatedAt; /* 1 to 128 bytes */
    VeskRuntimeBytes payload;
} VeskRuntimeApplyMessageMutationRequestV1;

/* Status of the apply entry: the outcome kind + 1. */
enum {
    VESK_RUNTIME_APPLY_MUTATION_APPLIED = 1,
    VESK_RUNTIME_APPLY_MUTATION_PENDING = 2, /* an edit waits for its message or revision */
    VESK_RUNTIME_APPLY_MUTATION_DUPLICATE = 3,
    VESK_RUNTIME_APPLY_MUTATION_SUPERSEDED = 4,
    VESK_RUNTIME_APPLY_MUTATION_STALE = 5,
    VESK_RUNTIME_APPLY_MUTATION_INVALID = 6, /* the initial value; also another device or user */
    VESK_RUNTIME_APPLY_MUTATION_REFUSED = 7,
    VESK_RUNTIME_APPLY_MUTATION_IDENTITY_BLOCKED = 8,
    VESK_RUNTIME_APPLY_MUTATION_DECRYPT_FAILED = 9,
    VESK_RUNTIME_APPLY_MUTATION_CONFLICT = 10,
    VESK_RUNTIME_APPLY_MUTATION_FAILED = 11 /* also an exception */
};

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeApplyMessageMutationResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t revision;
    uint32_t flag;   /* 1: the target message is shown */
    uint32_t detail; /* the decryption's code */
} VeskRuntimeApplyMessageMutationResultV1;

uint32_t vesk_runtime_handle_create_message_mutation_v1(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeCreateMessageMutationRequestV1* request,
                                                        VeskRuntimeCreateMessageMutationResultV1* result);
uint32_t vesk_runtime_handle_list_outbound_message_mutations_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeListOutboundMessageMutationsRequestV1* request,
    VeskRuntimeListOutboundMessageMutationsResultV1* result);
uint32_t vesk_runtime_handle_complete_outbound_message_mutation_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCompleteOutboundMessageMutationRequestV1* request,
    VeskRuntimeCompleteOutboundMessageMutationResultV1* result);
/* Applies a hide, revoke or edit frame addressed to this device. */
uint32_t vesk_runtime_handle_apply_message_mutation_v1(VeskRuntimeHandle* handle,
                                                       const VeskRuntimeApplyMessageMutationRequestV1* request,
                                                       VeskRuntimeApplyMessageMutationResultV1* result);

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

/* Conversation stream. */
#define VESK_RUNTIME_STATUS_RESULT_LAYOUT(type)                                                   \
    VESK_RUNTIME_HEADER_LAYOUT(type);                                                              \
    VESK_RUNTIME_LAYOUT(offsetof(type, status) == 16 && offsetof(type, reserved2) == 20 &&         \
                        sizeof(type) == 24)
VESK_RUNTIME_STATUS_RESULT_LAYOUT(VeskRuntimeStatusResultV1);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAdmitLiveEventRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, recipientUserId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, recipientDeviceId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, resumeCursor) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, eventType) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitLiveEventRequestV1, payload) == 88);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAdmitLiveEventRequestV1) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAdmitSendDecisionRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, relationRevision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, decisionVersion) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, decisionCode) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, reserved2) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, recipientUserId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, recipientDeviceId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, resumeCursor) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, conversationId) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdmitSendDecisionRequestV1, payload) == 112);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAdmitSendDecisionRequestV1) == 128);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLoadApplicationEventsRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsRequestV1, recipientUserId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsRequestV1, recipientDeviceId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsRequestV1, payloadBuffer) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsRequestV1, payloadCapacity) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsRequestV1, payloadLength) == 72);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLoadApplicationEventsRequestV1) == 80);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLoadApplicationEventsResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, resumeCursorLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, eventTypeLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, eventGeneration) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, payloadSize) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, resumeCursor) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadApplicationEventsResultV1, eventType) == 1072);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLoadApplicationEventsResultV1) == 1200);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReleaseApplicationEventRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReleaseApplicationEventRequestV1, eventGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReleaseApplicationEventRequestV1, recipientUserId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReleaseApplicationEventRequestV1, recipientDeviceId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReleaseApplicationEventRequestV1, resumeCursor) == 64);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReleaseApplicationEventRequestV1) == 80);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeWriteDirectRelationDecisionRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, relationRevision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, decisionVersion) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, decisionCode) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, reserved2) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, recipientUserId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, recipientDeviceId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionRequestV1, conversationId) == 80);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeWriteDirectRelationDecisionRequestV1) == 96);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeConversationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeConversationRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeConversationRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeConversationRequestV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadDirectRelationDecisionResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDirectRelationDecisionResultV1, decisionCode) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDirectRelationDecisionResultV1, relationRevision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDirectRelationDecisionResultV1, decisionVersion) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadDirectRelationDecisionResultV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordConversationReadRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadRequestV1, readUpToMessageId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadRequestV1, readUpToAt) == 56);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordConversationReadRequestV1) == 72);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeMarkConversationReadReportedRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMarkConversationReadReportedRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMarkConversationReadReportedRequestV1, readUpToAt) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMarkConversationReadReportedRequestV1, readUpToMessageId) == 56);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeMarkConversationReadReportedRequestV1) == 72);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadConversationUnreadRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationUnreadRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationUnreadRequestV1, reserved2) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadConversationUnreadRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadConversationUnreadResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationUnreadResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationUnreadResultV1, unreadCount) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadConversationUnreadResultV1) == 32);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordMessageReadRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordMessageReadRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordMessageReadRequestV1, messageId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordMessageReadRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeListPendingConversationReadsRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsRequestV1, reserved2) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeListPendingConversationReadsRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeListPendingConversationReadsResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, conversationIdLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, readUpToAtLength) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, readUpToMessageIdLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, conversationId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, readUpToAt) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListPendingConversationReadsResultV1, readUpToMessageId) == 168);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeListPendingConversationReadsResultV1) == 232);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordConversationRemovalRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationRemovalRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationRemovalRequestV1, removedUpToAt) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationRemovalRequestV1, removedUpToMessageId) == 56);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordConversationRemovalRequestV1) == 72);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadConversationRemovalResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationRemovalResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadConversationRemovalResultV1, removed) == 20);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadConversationRemovalResultV1) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRetireConversationRemovalRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRetireConversationRemovalRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRetireConversationRemovalRequestV1, laterThan) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRetireConversationRemovalRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAdvanceResumeCursorRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceResumeCursorRequestV1, boundary) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceResumeCursorRequestV1, reserved2) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceResumeCursorRequestV1, recipientUserId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceResumeCursorRequestV1, recipientDeviceId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceResumeCursorRequestV1, resumeCursor) == 64);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAdvanceResumeCursorRequestV1) == 80);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecoverInboundRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundRequestV1, recipientUserId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundRequestV1, recipientDeviceId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecoverInboundRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecoverInboundResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV1, resumeCursorLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV1, resumeCursor) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecoverInboundResultV1) == 1048);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeQuarantineReplayRecordRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, reason) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, reserved2) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, recipientUserId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, recipientDeviceId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, resumeCursor) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, eventType) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, payload) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeQuarantineReplayRecordRequestV1, payloadLength) == 104);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeQuarantineReplayRecordRequestV1) == 112);

VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeTextSpan) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, itemId) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, messageId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, conversationId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, clientMessageId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, body) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, createdAt) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, generation) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, direction) == 112);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, state) == 116);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, flags) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, projectionId) == 128);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, orderKey) == 144);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, replyTargetMessageId) == 160);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, editedAt) == 176);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, revision) == 192);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, transferId) == 200);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, metadata) == 216);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, storageKey) == 232);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, contentIdentity) == 248);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, senderUserId) == 264);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, senderDeviceId) == 280);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, sourceByteLength) == 296);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, transferGeneration) == 304);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, transferDirection) == 312);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, transferState) == 316);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, transferRetryPending) == 320);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, uploadAttemptState) == 324);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, totalCiphertextBytes) == 328);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, bytesTransferred) == 336);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, uploadAttemptSequence) == 344);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeHistoryItemV1, actionFlags) == 352);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeHistoryItemV1) == 360);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadHistoryPageRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, anchor) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, limit) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, reserved2) == 60);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, items) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, itemCapacity) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, textBuffer) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, textCapacity) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageRequestV1, textNeeded) == 96);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadHistoryPageRequestV1) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadHistoryPageResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, hasMore) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, generation) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, itemCount) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, itemCountAgain) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadHistoryPageResultV1, textBytes) == 48);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadHistoryPageResultV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCreateMessageMutationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, kind) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, expectedRevision) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, reserved2) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, reserved3) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, conversationId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, messageId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, mutationId) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, senderDeviceId) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, recipientDeviceId) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, usedAt) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, replacementText) == 136);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationRequestV1, recipientUserNumber) == 152);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCreateMessageMutationRequestV1) == 168);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCreateMessageMutationResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationResultV1, generation) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationResultV1, mutationIdLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCreateMessageMutationResultV1, mutationId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCreateMessageMutationResultV1) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeListOutboundMessageMutationsRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsRequestV1, cursor) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsRequestV1, payloadBuffer) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsRequestV1, payloadCapacity) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsRequestV1, payloadLength) == 56);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeListOutboundMessageMutationsRequestV1) == 64);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeListOutboundMessageMutationsResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, kind) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, expectedRevision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, carriesArtifact) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, generation) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, payloadLength) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, mutationIdLength) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, conversationIdLength) == 52);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, messageIdLength) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, senderDeviceIdLength) == 60);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, recipientDeviceIdLength) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, mutationId) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, conversationId) == 136);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, messageId) == 200);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, senderDeviceId) == 264);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeListOutboundMessageMutationsResultV1, recipientDeviceId) == 328);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeListOutboundMessageMutationsResultV1) == 392);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCompleteOutboundMessageMutationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, mutationGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, outcome) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, serverRevision) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, reserved2) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, reserved3) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, mutationId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, messageId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, serverEditedAt) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationRequestV1, errorCode) == 96);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCompleteOutboundMessageMutationRequestV1) == 112);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCompleteOutboundMessageMutationResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationResultV1, mutationGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationResultV1, mutationIdLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteOutboundMessageMutationResultV1, mutationId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCompleteOutboundMessageMutationResultV1) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeApplyMessageMutationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, mutationKind) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, expectedRevision) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, revision) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, reserved2) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, resumeCursor) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, conversationId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, messageId) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, mutationId) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, actorUserId) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, senderDeviceId) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, recipientUserId) == 136);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, recipientDeviceId) == 152);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, mutatedAt) == 168);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationRequestV1, payload) == 184);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeApplyMessageMutationRequestV1) == 200);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeApplyMessageMutationResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationResultV1, revision) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationResultV1, flag) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyMessageMutationResultV1, detail) == 28);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeApplyMessageMutationResultV1) == 32);
#undef VESK_RUNTIME_STATUS_RESULT_LAYOUT

#undef VESK_RUNTIME_HEADER_LAYOUT
#undef VESK_RUNTIME_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUNTIME_H */
