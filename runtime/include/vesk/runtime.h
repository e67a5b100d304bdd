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

enum { VESK_RUNTIME_OPEN_REASON_CAPACITY = 128 };

/* Version 2, minimum size 160: version 1's fields and why the open was refused. detail must
 * arrive 0. */
typedef struct VeskRuntimeOpenResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t detail;
    uint32_t reasonLength; /* at most 128; 0 when opened, or when the refusal has no text */
    uint32_t reserved2;    /* written 0 */
    char reason[VESK_RUNTIME_OPEN_REASON_CAPACITY]; /* the runtime's reason text, cut to 128 bytes, no NUL */
} VeskRuntimeOpenResultV2;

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
/* As open_v2, and a refusal also carries its reason (the database's or the protection's text, for
 * example), for the host's log. */
uint32_t vesk_runtime_handle_open_v3(const VeskRuntimeHostV2* host, VeskRuntimeHandle** slot,
                                     VeskRuntimeOpenResultV2* result);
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

/* ---- Storage failures ----
 *
 * Most results carry no reason text: a status such as the account status 8 (UNAVAILABLE) or the
 * resume cursor's 8 (FAILED) may stand for a failure of the runtime's database file or its disk
 * (SQLite's I/O, full, corrupt, not-a-database, cannot-open, read-only, out-of-memory, busy and
 * locked failures). take_storage_failure hands out the latest such failure the database met that
 * was not handed out yet, as SQLite's own fixed text ("disk I/O error", "database or disk is
 * full"; an I/O error the system answered with ENOSPC reads as the latter), for the host's log
 * and the state it shows; it never holds a statement, a value or a path. It takes no
 * generation and no lease. A later failure replaces one not taken, so the text may belong to an
 * earlier operation than the caller's when that one's was never taken. */

/* Status of the storage failure result. */
enum {
    VESK_RUNTIME_STORAGE_FAILURE_TAKEN = 1,      /* reason holds the failure's text */
    VESK_RUNTIME_STORAGE_FAILURE_NONE = 2,       /* none since the last take */
    VESK_RUNTIME_STORAGE_FAILURE_UNAVAILABLE = 3 /* no runtime behind the handle; the initial value */
};

enum { VESK_RUNTIME_STORAGE_FAILURE_REASON_CAPACITY = 128 };

/* Version 1, minimum size 152. */
typedef struct VeskRuntimeStorageFailureResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reasonLength; /* at most 128; 0 unless TAKEN */
    char reason[VESK_RUNTIME_STORAGE_FAILURE_REASON_CAPACITY]; /* SQLite's text, cut to 128 bytes, no NUL */
} VeskRuntimeStorageFailureResultV1;

/* Hands out the latest storage failure not taken yet, and forgets it. */
uint32_t vesk_runtime_handle_take_storage_failure_v1(VeskRuntimeHandle* handle,
                                                     VeskRuntimeStorageFailureResultV1* result);

/* ---- Attachment storage, upload, download and clean-up ----
 *
 * The host keeps every attachment file; the runtime reaches the files only through the table of
 * ten callbacks installed once per handle. A callback receives texts and bytes as pointers to
 * views that live only for the call, a transfer as its id view and its generation, and a stored
 * file (a blob) as its storage key view, its content digest view (64 lower-case hexadecimal
 * characters of SHA-256) and its byte length. Every attachment entry runs one runtime operation
 * at a time per handle. */

/* Callback status codes, in VeskRuntimeAttachmentPlatformResultV1.status or as a reader's return
 * value. 1 is the only plain success; 2 is a second success (an existing file was verified).
 * Every other value is a failure of the storage's own vocabulary; 0 and 7 or more are broken. */
enum {
    VESK_RUNTIME_ATTACHMENT_CALLBACK_OK = 1,
    VESK_RUNTIME_ATTACHMENT_CALLBACK_VERIFIED = 2,
    VESK_RUNTIME_ATTACHMENT_CALLBACK_MISMATCH = 3,
    VESK_RUNTIME_ATTACHMENT_CALLBACK_MISSING = 4,
    VESK_RUNTIME_ATTACHMENT_CALLBACK_INVALID = 5,
    VESK_RUNTIME_ATTACHMENT_CALLBACK_CHANGED = 6
};
enum {
    VESK_RUNTIME_ATTACHMENT_STORAGE_KEY_CAPACITY = 512,
    VESK_RUNTIME_ATTACHMENT_DIGEST_CAPACITY = 64,
    VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY = 128,
    VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY = 256,
    VESK_RUNTIME_ATTACHMENT_ATTEMPT_ID_CAPACITY = 64,
    VESK_RUNTIME_ATTACHMENT_DEVICE_ID_CAPACITY = 256
};

/* Version 1, 744 bytes: what a result-writing callback answers. The runtime zero-fills it and
 * sets size and version before each call; the callback returns 0 once it has written it. */
typedef struct VeskRuntimeAttachmentPlatformResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;              /* a callback status code */
    uint32_t storageKeyLength;    /* at most 512 */
    uint32_t contentDigestLength; /* at most 64; exactly 64 with a success */
    uint32_t reasonLength;        /* at most 128 */
    uint64_t byteLength;          /* of the stored file; not 0 with a success */
    char storageKey[VESK_RUNTIME_ATTACHMENT_STORAGE_KEY_CAPACITY];
    char contentDigest[VESK_RUNTIME_ATTACHMENT_DIGEST_CAPACITY];
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY]; /* no NUL */
} VeskRuntimeAttachmentPlatformResultV1;

/* Given to the two readers: exactly capacity bytes are wanted at data; the reader sets *written
 * (0 on entry) to the bytes it copied and returns a callback status code. */
typedef struct VeskRuntimeAttachmentReadBuffer {
    uint8_t* data;
    uint64_t capacity;
    uint64_t* written;
} VeskRuntimeAttachmentReadBuffer;

typedef uint32_t (*VeskRuntimeAttachmentStoreSourceCallback)(void* userData, const VeskRuntimeText* transferId,
                                                             uint64_t generation, const VeskRuntimeText* sourcePath,
                                                             VeskRuntimeAttachmentPlatformResultV1* out);
/* store_chunk (an encrypted chunk) and store_authenticated_chunk (a downloaded plaintext chunk). */
typedef uint32_t (*VeskRuntimeAttachmentStoreChunkCallback)(void* userData, const VeskRuntimeText* transferId,
                                                            uint64_t generation, uint32_t chunkIndex,
                                                            const VeskRuntimeBytes* bytes,
                                                            VeskRuntimeAttachmentPlatformResultV1* out);
typedef uint32_t (*VeskRuntimeAttachmentReadChunkCallback)(void* userData, const VeskRuntimeText* transferId,
                                                           uint64_t generation, uint32_t chunkIndex,
                                                           VeskRuntimeAttachmentPlatformResultV1* out);
typedef uint32_t (*VeskRuntimeAttachmentChunkSourceCallback)(void* userData, const VeskRuntimeText* storageKey,
                                                             const VeskRuntimeText* contentDigest, uint64_t byteLength,
                                                             uint64_t offset, uint64_t length,
                                                             VeskRuntimeAttachmentReadBuffer* buffer);
typedef uint32_t (*VeskRuntimeAttachmentReadStoredChunkCallback)(void* userData, const VeskRuntimeText* storageKey,
                                                                 const VeskRuntimeText* contentDigest,
                                                                 uint64_t byteLength,
                                                                 VeskRuntimeAttachmentReadBuffer* buffer);
typedef uint32_t (*VeskRuntimeAttachmentAssembleCallback)(void* userData, const VeskRuntimeText* transferId,
                                                          uint64_t generation, uint32_t chunkCount,
                                                          VeskRuntimeAttachmentPlatformResultV1* out);
typedef uint32_t (*VeskRuntimeAttachmentCacheMediaCallback)(void* userData, const VeskRuntimeText* sourcePath,
                                                            VeskRuntimeAttachmentPlatformResultV1* out);
typedef uint32_t (*VeskRuntimeAttachmentSnapshotCallback)(void* userData, const VeskRuntimeText* transferId,
                                                          uint64_t generation, const VeskRuntimeText* storageKey,
                                                          const VeskRuntimeText* contentDigest, uint64_t byteLength,
                                                          VeskRuntimeAttachmentPlatformResultV1* out);
typedef uint32_t (*VeskRuntimeAttachmentReadCachedCallback)(void* userData, const VeskRuntimeText* storageKey,
                                                            const VeskRuntimeText* contentDigest, uint64_t byteLength,
                                                            VeskRuntimeAttachmentPlatformResultV1* out);

/* Version 3, minimum size 168. Every callback is required; the runtime copies the table, so it
 * need not outlive the install call, but user_data and the functions must stay valid until the
 * handle is closed. */
typedef struct VeskRuntimeInstallAttachmentStorageRequestV3 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    void* user_data; /* first argument of every callback */
    VeskRuntimeAttachmentStoreSourceCallback store_source;
    VeskRuntimeAttachmentStoreChunkCallback store_chunk;
    VeskRuntimeAttachmentReadChunkCallback read_chunk;
    VeskRuntimeAttachmentChunkSourceCallback chunk_source;
    VeskRuntimeAttachmentReadStoredChunkCallback read_stored_chunk;
    uint32_t reserved2[8]; /* all zero */
    VeskRuntimeAttachmentStoreChunkCallback store_authenticated_chunk;
    VeskRuntimeAttachmentAssembleCallback assemble_authenticated_chunks;
    VeskRuntimeAttachmentCacheMediaCallback cache_media;
    VeskRuntimeAttachmentSnapshotCallback snapshot_cached_source;
    VeskRuntimeAttachmentReadCachedCallback read_cached_media;
    uint32_t reserved3[8]; /* all zero */
} VeskRuntimeInstallAttachmentStorageRequestV3;

enum {
    VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED = 1,
    VESK_RUNTIME_ATTACHMENT_STORAGE_ALREADY_INSTALLED = 2, /* the first table stays in force */
    VESK_RUNTIME_ATTACHMENT_STORAGE_MISSING_CALLBACK = 3,  /* the initial value */
    VESK_RUNTIME_ATTACHMENT_STORAGE_FAILED = 4
};

/* Version 1, minimum size 24. */
typedef struct VeskRuntimeInstallAttachmentStorageResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
} VeskRuntimeInstallAttachmentStorageResultV1;

/* Version 1, minimum size 24: the requests that carry only the caller's generation. */
typedef struct VeskRuntimeAttachmentGenerationRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
} VeskRuntimeAttachmentGenerationRequestV1;
typedef VeskRuntimeAttachmentGenerationRequestV1 VeskRuntimeNextReuseDecisionRequestV1;
typedef VeskRuntimeAttachmentGenerationRequestV1 VeskRuntimeRecoverAttachmentPrepareRequestV1;
typedef VeskRuntimeAttachmentGenerationRequestV1 VeskRuntimeAdvanceAttachmentDownloadRequestV1;
typedef VeskRuntimeAttachmentGenerationRequestV1 VeskRuntimeAssembleAttachmentRequestV1;
typedef VeskRuntimeAttachmentGenerationRequestV1 VeskRuntimeNextAttachmentCleanupRequestV1;

/* Version 1, minimum size 24: the results that carry only a status. */
typedef struct VeskRuntimeAttachmentStatusResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
} VeskRuntimeAttachmentStatusResultV1;
typedef VeskRuntimeAttachmentStatusResultV1 VeskRuntimeRecordChunkUploadResultV1;
typedef VeskRuntimeAttachmentStatusResultV1 VeskRuntimeApplyAttachmentReuseDecisionResultV1;
typedef VeskRuntimeAttachmentStatusResultV1 VeskRuntimeCancelAttachmentTransferResultV1;
typedef VeskRuntimeAttachmentStatusResultV1 VeskRuntimeCompleteAttachmentCleanupResultV1;

/* Version 2, 224 bytes: an account attachment route. The fourth header word is the operation
 * (1 bind); the route template's texts follow the outbound request's order. */
typedef struct VeskRuntimeAccountAttachmentRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t operation;
    uint64_t generation;
    uint64_t routeGeneration; /* the transfer's generation */
    VeskRuntimeText transferId;                 /* at most 128 */
    VeskRuntimeText afterTransferId;            /* empty when binding */
    VeskRuntimeText clientIntentId;             /* 36 */
    VeskRuntimeText chatId;                     /* 36 */
    VeskRuntimeText senderUserId;               /* 36 */
    VeskRuntimeText senderSecurityAccountId;    /* 19 */
    VeskRuntimeText intentReferenceId;          /* 36: the sender's device */
    VeskRuntimeText recipientUserId;            /* 36, optional */
    VeskRuntimeText recipientSecurityAccountId; /* 19 */
    VeskRuntimeText optionalReferenceId;        /* 36, optional: the message replied to */
    VeskRuntimeText createdAt;                  /* at most 64 */
    VeskRuntimeBytes metadata;                  /* at most 16384 */
} VeskRuntimeAccountAttachmentRequestV2;

/* Modes of the prepare request and values of its reuse decision. */
enum {
    VESK_RUNTIME_PREPARE_FROM_FILE = 1,
    VESK_RUNTIME_PREPARE_FROM_MEDIA_CACHE = 2,
    VESK_RUNTIME_PREPARE_FROM_REUSE_MATERIAL = 3
};
enum {
    VESK_RUNTIME_REUSE_DECISION_UPLOAD = 1,
    VESK_RUNTIME_REUSE_DECISION_REUSE = 2,
    VESK_RUNTIME_REUSE_DECISION_NOT_ASKED = 3 /* prepare only: the transfer waits for the answer */
};

/* Version 2, minimum size 320. The fourth header word carries the mode. Mode 1 takes a file
 * (sourcePath with its byteLength), mode 2 a media source identity (and optionally the file to
 * cache under it), mode 3 the reuse material found under a source identity: its 64-character
 * reuse identity and 32-character attachment id, with a reuse decision. */
typedef struct VeskRuntimePrepareAccountAttachmentRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t mode;
    VeskRuntimeAccountAttachmentRequestV2 route; /* operation 1; generation is the caller's */
    uint64_t byteLength;                         /* at most 2147483648 */
    VeskRuntimeText sourcePath;                  /* optional, at most 4096 */
    VeskRuntimeText sourceIdentity;              /* optional, at most 512 */
    VeskRuntimeText reuseIdentity;               /* optional, at most 64 */
    VeskRuntimeText attachmentId;                /* optional, at most 32 */
    uint32_t reuseDecision;                      /* 0 unless mode 3 */
    uint32_t reserved2;                          /* 0 */
} VeskRuntimePrepareAccountAttachmentRequestV2;

enum {
    VESK_RUNTIME_PREPARE_PREPARED = 1,
    VESK_RUNTIME_PREPARE_ALREADY_PREPARED = 2,
    VESK_RUNTIME_PREPARE_NOT_READY = 3,
    VESK_RUNTIME_PREPARE_INVALID = 4, /* the initial value */
    VESK_RUNTIME_PREPARE_STALE_GENERATION = 5,
    VESK_RUNTIME_PREPARE_STORAGE_UNAVAILABLE = 6,
    VESK_RUNTIME_PREPARE_CONFLICT = 7,
    VESK_RUNTIME_PREPARE_OFFER_AGAIN = 8,
    VESK_RUNTIME_PREPARE_MEDIA_CACHE_MISS = 9
};

/* Version 1, 160 bytes, inside the prepare result. */
typedef struct VeskRuntimeAttachmentPrepareStatusV1 {
    uint32_t size;    /* written 160 */
    uint32_t version; /* written 1 */
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reasonLength;
    uint64_t byteLength; /* of the transfer, when the answer carries one */
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
} VeskRuntimeAttachmentPrepareStatusV1;

/* Version 2, minimum size 176. The caller passes reserved0 as 0; the fourth header word is an
 * output: 1 when the transfer's source is kept in attachment storage. */
typedef struct VeskRuntimePrepareAccountAttachmentResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t durableSource;
    VeskRuntimeAttachmentPrepareStatusV1 outcome;
} VeskRuntimePrepareAccountAttachmentResultV2;

/* Version 2, minimum size 48. */
typedef struct VeskRuntimeNextUploadChunkRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint8_t* ciphertext;         /* the caller's buffer */
    uint64_t ciphertextCapacity;
    uint64_t* ciphertextSize;    /* required: receives the chunk's size */
} VeskRuntimeNextUploadChunkRequestV2;

enum {
    VESK_RUNTIME_UPLOAD_CHUNK_READY = 1,
    VESK_RUNTIME_UPLOAD_ALL_UPLOADED = 2,
    VESK_RUNTIME_UPLOAD_NOTHING_NOW = 3,
    VESK_RUNTIME_UPLOAD_WAITING = 4,
    VESK_RUNTIME_UPLOAD_STALE_GENERATION = 5,
    VESK_RUNTIME_UPLOAD_NOT_ALLOWED = 6,
    VESK_RUNTIME_UPLOAD_FAILED = 7,
    VESK_RUNTIME_UPLOAD_UNFORMED = 8 /* the initial value */
};

/* Version 2, minimum size 1368. The plan value, the attempt id and the token travel unchanged
 * into the record request. */
typedef struct VeskRuntimeNextUploadChunkResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t plan;
    uint64_t transferGeneration;
    uint64_t byteLength; /* plaintext of the whole file */
    uint64_t ciphertextSize;
    uint32_t chunkCount;
    uint32_t chunkIndex;
    uint32_t transferIdLength;
    uint32_t attemptIdLength;
    uint32_t ciphertextIdentityLength;
    uint32_t storageKeyLength;
    uint32_t deviceIdLength;
    uint32_t reasonLength;
    char transferId[VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY];
    char attemptId[VESK_RUNTIME_ATTACHMENT_ATTEMPT_ID_CAPACITY]; /* 32 lower-case hexadecimal */
    char ciphertextIdentity[64];
    char storageKey[VESK_RUNTIME_ATTACHMENT_STORAGE_KEY_CAPACITY];
    char deviceId[VESK_RUNTIME_ATTACHMENT_DEVICE_ID_CAPACITY];
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
    uint64_t uploadToken; /* not 0 with a ready chunk */
} VeskRuntimeNextUploadChunkResultV2;

/* Outcomes of the record request. */
enum {
    VESK_RUNTIME_UPLOAD_OUTCOME_ACCEPTED = 1,
    VESK_RUNTIME_UPLOAD_OUTCOME_ALREADY_ACCEPTED = 2,
    VESK_RUNTIME_UPLOAD_OUTCOME_RETRYABLE = 3,
    VESK_RUNTIME_UPLOAD_OUTCOME_REJECTED = 4,
    VESK_RUNTIME_UPLOAD_OUTCOME_REFUSED = 5,
    VESK_RUNTIME_UPLOAD_OUTCOME_FAILED = 6
};

/* Version 2, minimum size 176. */
typedef struct VeskRuntimeRecordChunkUploadRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t transferGeneration;
    uint64_t byteLength;
    uint64_t ciphertextSize;     /* 1..262173 */
    uint64_t receiptByteLength;
    uint32_t plan;
    uint32_t chunkCount;
    uint32_t chunkIndex;
    uint32_t outcome;
    VeskRuntimeText transferId;         /* 1..256 */
    VeskRuntimeText attemptId;          /* 32 lower-case hexadecimal */
    VeskRuntimeText ciphertextIdentity; /* 1..64 */
    VeskRuntimeText storageKey;         /* 1..512 */
    VeskRuntimeText receipt;            /* optional, at most 64 */
    VeskRuntimeText errorText;          /* optional, at most 128 */
    uint64_t uploadToken;               /* as handed out; 0 is refused */
} VeskRuntimeRecordChunkUploadRequestV2;

enum {
    VESK_RUNTIME_RECORD_UPLOAD_RECORDED = 1,
    VESK_RUNTIME_RECORD_UPLOAD_ALREADY_UPLOADED = 2,
    VESK_RUNTIME_RECORD_UPLOAD_WAITING = 3,
    VESK_RUNTIME_RECORD_UPLOAD_FAILED = 4,
    VESK_RUNTIME_RECORD_UPLOAD_STALE_GENERATION = 5,
    VESK_RUNTIME_RECORD_UPLOAD_NOT_CURRENT = 6,
    VESK_RUNTIME_RECORD_UPLOAD_INVALID = 7 /* the initial value */
};

/* Version 1, minimum size 400. */
typedef struct VeskRuntimeNextReuseDecisionResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status; /* 1 pending, 2 none, 3 stale generation, 4 failure (initial) */
    uint32_t transferIdLength;
    uint64_t transferGeneration;
    uint64_t plaintextSize;
    uint32_t chunkCount;
    uint32_t protocolVersion; /* written 1 */
    char transferId[VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY];
    char reuseIdentity[64];
    char attachmentId[32]; /* lower-case hexadecimal */
} VeskRuntimeNextReuseDecisionResultV1;

/* Version 1, minimum size 56. Results: 1 applied, 2 nothing pending, 3 stale generation, 4
 * invalid request or failure (initial). */
typedef struct VeskRuntimeApplyAttachmentReuseDecisionRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t transferGeneration; /* not 0 */
    uint32_t decision;           /* UPLOAD or REUSE */
    uint32_t reserved2;          /* 0 */
    VeskRuntimeText transferId;  /* 1..256 */
} VeskRuntimeApplyAttachmentReuseDecisionRequestV1;

/* Version 1, minimum size 168: the answer of one step of recovery, download or assembly. */
typedef struct VeskRuntimeAttachmentTransitionResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t chunkIndex;
    uint32_t chunkIndexPresent; /* 1 when chunkIndex is set */
    uint32_t reasonLength;
    uint64_t byteLength; /* of the transfer, when the answer carries it */
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
} VeskRuntimeAttachmentTransitionResultV1;
typedef VeskRuntimeAttachmentTransitionResultV1 VeskRuntimeRecoverAttachmentPrepareResultV1;
typedef VeskRuntimeAttachmentTransitionResultV1 VeskRuntimeRecordAttachmentDownloadResultV1;
typedef VeskRuntimeAttachmentTransitionResultV1 VeskRuntimeAssembleAttachmentResultV1;

/* Version 1, minimum size 40. Results: 1 cancelled, 2 already cancelled, 3 the state no longer
 * allows it, 4 no such transfer, 5 stale generation, 6 failure, 7 invalid request (initial). */
typedef struct VeskRuntimeCancelAttachmentTransferRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText transferId; /* 1..256 */
} VeskRuntimeCancelAttachmentTransferRequestV1;

/* Version 1, minimum size 48. The result has the platform result's layout: status 1 found, 2 no
 * such variant, 3 stale generation, 5 invalid request or failure (initial). */
typedef struct VeskRuntimeFindMediaVariantRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText transferId; /* 1..256 */
    uint32_t variantKind;       /* 1, the cached source */
    uint32_t reserved2;         /* 0 */
} VeskRuntimeFindMediaVariantRequestV1;
typedef VeskRuntimeAttachmentPlatformResultV1 VeskRuntimeFindMediaVariantResultV1;

/* Outcomes of the download record request. */
enum {
    VESK_RUNTIME_DOWNLOAD_OUTCOME_RECEIVED = 1,
    VESK_RUNTIME_DOWNLOAD_OUTCOME_RETRYABLE = 2,
    VESK_RUNTIME_DOWNLOAD_OUTCOME_REJECTED = 3,
    VESK_RUNTIME_DOWNLOAD_OUTCOME_REFUSED = 4
};

/* Version 1, minimum size 104. */
typedef struct VeskRuntimeRecordAttachmentDownloadRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t transferGeneration;
    uint32_t chunkIndex;
    uint32_t outcome;
    VeskRuntimeText transferId;  /* 1..256 */
    VeskRuntimeText attemptId;   /* 32 lower-case hexadecimal */
    const uint8_t* ciphertext;   /* may be null only when the length is 0 */
    uint64_t ciphertextLength;   /* at most 262173 */
    VeskRuntimeText errorText;   /* optional, at most 128 */
} VeskRuntimeRecordAttachmentDownloadRequestV1;

/* Version 1, minimum size 752. Status: 1 a chunk is to be fetched, 2 all downloaded, 3 nothing
 * to download, 4 waiting or failed, 5 stale generation, 6 not allowed or no device identity, 7
 * storage failure, 8 the answer could not be formed (initial). */
typedef struct VeskRuntimeAdvanceAttachmentDownloadResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t chunkIndex;
    uint64_t transferGeneration;
    uint32_t transferIdLength;
    uint32_t attemptIdLength;
    uint32_t reasonLength;
    uint32_t deviceIdLength;
    char transferId[VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY];
    char attemptId[VESK_RUNTIME_ATTACHMENT_ATTEMPT_ID_CAPACITY]; /* 32 lower-case hexadecimal */
    char deviceId[VESK_RUNTIME_ATTACHMENT_DEVICE_ID_CAPACITY];
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
} VeskRuntimeAdvanceAttachmentDownloadResultV1;

/* Version 1, minimum size 296. Status: 1 a clean-up is due, 2 none, 3 stale generation, 4
 * failure (initial). */
typedef struct VeskRuntimeNextAttachmentCleanupResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t transferIdLength;
    uint32_t terminalState;
    uint32_t reserved2; /* written 0 */
    uint64_t cleanupGeneration;
    char transferId[VESK_RUNTIME_ATTACHMENT_TRANSFER_ID_CAPACITY];
} VeskRuntimeNextAttachmentCleanupResultV1;

/* Version 1, minimum size 56. Results: 1 completed, 2 no clean-up for that transfer, 3 the row's
 * generation or state differs, 4 stale generation, 5 invalid request or failure (initial). */
typedef struct VeskRuntimeCompleteAttachmentCleanupRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t cleanupGeneration; /* not 0 */
    uint32_t terminalState;     /* 7, 8, 14 or 15 */
    uint32_t reserved2;         /* not read */
    VeskRuntimeText transferId; /* 1..1024 */
} VeskRuntimeCompleteAttachmentCleanupRequestV1;

/* Installs the host's attachment storage; once per handle. */
uint32_t vesk_runtime_handle_install_attachment_storage_v3(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeInstallAttachmentStorageRequestV3* request,
                                                           VeskRuntimeInstallAttachmentStorageResultV1* result);
/* Admits an outgoing attachment to its account route and prepares it. */
uint32_t vesk_runtime_handle_prepare_account_attachment_v2(VeskRuntimeHandle* handle,
                                                           const VeskRuntimePrepareAccountAttachmentRequestV2* request,
                                                           VeskRuntimePrepareAccountAttachmentResultV2* result);
/* The next encrypted chunk to upload; returns 7 when the buffer is smaller than the chunk. */
uint32_t vesk_runtime_handle_next_upload_chunk_v2(VeskRuntimeHandle* handle,
                                                  const VeskRuntimeNextUploadChunkRequestV2* request,
                                                  VeskRuntimeNextUploadChunkResultV2* result);
uint32_t vesk_runtime_handle_record_chunk_upload_v2(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeRecordChunkUploadRequestV2* request,
                                                    VeskRuntimeRecordChunkUploadResultV1* result);
uint32_t vesk_runtime_handle_next_reuse_decision_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeNextReuseDecisionRequestV1* request,
                                                    VeskRuntimeNextReuseDecisionResultV1* result);
uint32_t vesk_runtime_handle_apply_attachment_reuse_decision_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeApplyAttachmentReuseDecisionRequestV1* request,
    VeskRuntimeApplyAttachmentReuseDecisionResultV1* result);
uint32_t vesk_runtime_handle_recover_attachment_prepare_v1(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeRecoverAttachmentPrepareRequestV1* request,
                                                           VeskRuntimeRecoverAttachmentPrepareResultV1* result);
uint32_t vesk_runtime_handle_cancel_attachment_transfer_v1(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeCancelAttachmentTransferRequestV1* request,
                                                           VeskRuntimeCancelAttachmentTransferResultV1* result);
uint32_t vesk_runtime_handle_find_media_variant_v1(VeskRuntimeHandle* handle,
                                                   const VeskRuntimeFindMediaVariantRequestV1* request,
                                                   VeskRuntimeFindMediaVariantResultV1* result);
uint32_t vesk_runtime_handle_advance_attachment_download_v1(VeskRuntimeHandle* handle,
                                                            const VeskRuntimeAdvanceAttachmentDownloadRequestV1* request,
                                                            VeskRuntimeAdvanceAttachmentDownloadResultV1* result);
uint32_t vesk_runtime_handle_record_attachment_download_v1(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeRecordAttachmentDownloadRequestV1* request,
                                                           VeskRuntimeRecordAttachmentDownloadResultV1* result);
uint32_t vesk_runtime_handle_assemble_attachment_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeAssembleAttachmentRequestV1* request,
                                                    VeskRuntimeAssembleAttachmentResultV1* result);
uint32_t vesk_runtime_handle_next_attachment_cleanup_v1(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeNextAttachmentCleanupRequestV1* request,
                                                        VeskRuntimeNextAttachmentCleanupResultV1* result);
uint32_t vesk_runtime_handle_complete_attachment_cleanup_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeCompleteAttachmentCleanupRequestV1* request,
    VeskRuntimeCompleteAttachmentCleanupResultV1* result);

/* ---- Media cache ----
 * Measure and clear the space cached media and downloaded attachments take, check whether a cache
 * entry is still in use, ask for an attachment to be fetched again or its download hold lifted,
 * find cached material by the host's source identity, and publish a local file into the cache.
 * Every entry holds the handle's attachment lock around its runtime call. */

/* Statuses of the shared media-cache result. What 1 and 2 mean is the entry's own: request
 * message download 1 requested, 2 nothing matched; request transfer download 1 hold removed, 2 no
 * hold; measure 2 measured (value holds the bytes in use; 1 is never written); clear 1 something
 * removed, 2 nothing to remove (value holds the bytes in use before); check entry 1 exists, 2 does
 * not (a stale generation answers FAILED there). */
enum {
    VESK_RUNTIME_MEDIA_CACHE_DONE = 1,
    VESK_RUNTIME_MEDIA_CACHE_NOTHING = 2,
    VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION = 3,
    VESK_RUNTIME_MEDIA_CACHE_INVALID = 4,
    VESK_RUNTIME_MEDIA_CACHE_FAILED = 5 /* initial */
};

/* Version 1, minimum size 80: the one request of five entries. Each entry takes only its fields;
 * every other view must be empty and byteLength 0. Request message download: transferId (1..256),
 * storageKey (1..512), contentIdentity (1..128), byteLength above 0. Request transfer download:
 * transferId. Check entry: storageKey. Measure and clear: none. */
typedef struct VeskRuntimeMediaCacheRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint64_t byteLength;
    VeskRuntimeText transferId;
    VeskRuntimeText storageKey;
    VeskRuntimeText contentIdentity;
} VeskRuntimeMediaCacheRequestV1;
typedef VeskRuntimeMediaCacheRequestV1 VeskRuntimeRequestMessageDownloadRequestV1;
typedef VeskRuntimeMediaCacheRequestV1 VeskRuntimeRequestTransferDownloadRequestV1;
typedef VeskRuntimeMediaCacheRequestV1 VeskRuntimeMeasureMediaCacheRequestV1;
typedef VeskRuntimeMediaCacheRequestV1 VeskRuntimeClearMediaCacheRequestV1;
typedef VeskRuntimeMediaCacheRequestV1 VeskRuntimeCheckMediaCacheEntryRequestV1;

/* Version 1, minimum size 32. */
typedef struct VeskRuntimeMediaCacheResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint64_t value;     /* bytes, for measure and clear */
} VeskRuntimeMediaCacheResultV1;
typedef VeskRuntimeMediaCacheResultV1 VeskRuntimeRequestMessageDownloadResultV1;
typedef VeskRuntimeMediaCacheResultV1 VeskRuntimeRequestTransferDownloadResultV1;
typedef VeskRuntimeMediaCacheResultV1 VeskRuntimeMeasureMediaCacheResultV1;
typedef VeskRuntimeMediaCacheResultV1 VeskRuntimeClearMediaCacheResultV1;
typedef VeskRuntimeMediaCacheResultV1 VeskRuntimeCheckMediaCacheEntryResultV1;

/* Statuses of the read result. */
enum {
    VESK_RUNTIME_READ_MEDIA_CACHE_FOUND = 1,
    VESK_RUNTIME_READ_MEDIA_CACHE_MISS = 2,
    VESK_RUNTIME_READ_MEDIA_CACHE_STALE_GENERATION = 3,
    VESK_RUNTIME_READ_MEDIA_CACHE_SERVICE_FAILED = 4,
    VESK_RUNTIME_READ_MEDIA_CACHE_FAILED = 5 /* also an invalid request; initial */
};
enum {
    VESK_RUNTIME_MEDIA_SOURCE_IDENTITY_CAPACITY = 512,
    VESK_RUNTIME_MEDIA_REUSE_IDENTITY_CAPACITY = 64,
    VESK_RUNTIME_MEDIA_MATERIAL_ID_CAPACITY = 32,
    VESK_RUNTIME_MEDIA_FILE_PATH_CAPACITY = 4096,
    VESK_RUNTIME_MEDIA_METADATA_CAPACITY = 16384
};

/* Version 1, minimum size 40. */
typedef struct VeskRuntimeReadMediaCacheRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText sourceIdentity; /* 1..512 */
} VeskRuntimeReadMediaCacheRequestV1;

/* Version 1, minimum size 272; the body is zeroed before any work. With FOUND, found is 1 and the
 * material's fields are filled. Texts carry no terminator. */
typedef struct VeskRuntimeReadMediaCacheResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t found;
    uint64_t byteLength;
    uint32_t chunkCount;
    uint32_t reuseIdentityLength;
    uint32_t materialIdLength;
    uint32_t reasonLength;
    char reuseIdentity[VESK_RUNTIME_MEDIA_REUSE_IDENTITY_CAPACITY]; /* lower-case hexadecimal */
    char materialId[VESK_RUNTIME_MEDIA_MATERIAL_ID_CAPACITY];       /* 32 lower-case hexadecimal digits */
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
} VeskRuntimeReadMediaCacheResultV1;

/* Statuses of the publish result. */
enum {
    VESK_RUNTIME_PUBLISH_MEDIA_PUBLISHED = 1,
    VESK_RUNTIME_PUBLISH_MEDIA_MISSING = 2,
    VESK_RUNTIME_PUBLISH_MEDIA_STALE_GENERATION = 3,
    VESK_RUNTIME_PUBLISH_MEDIA_STORAGE_UNAVAILABLE = 4,
    VESK_RUNTIME_PUBLISH_MEDIA_INVALID = 5,
    VESK_RUNTIME_PUBLISH_MEDIA_FAILED = 6 /* initial */
};

/* Version 1, minimum size 72. */
typedef struct VeskRuntimePublishMediaCacheRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText sourceIdentity;       /* 1..512 */
    VeskRuntimeText filePath;             /* 1..4096: the local file to publish */
    VeskRuntimeBytes applicationMetadata; /* 0..16384; a length needs a pointer */
} VeskRuntimePublishMediaCacheRequestV1;

/* Version 1, minimum size 16552; all of it is zeroed before any work. */
typedef struct VeskRuntimePublishMediaCacheResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t metadataLength;
    uint64_t byteLength;
    uint32_t reasonLength;
    uint32_t reserved2; /* written 0 */
    uint8_t metadata[VESK_RUNTIME_MEDIA_METADATA_CAPACITY]; /* the published entry's, as stored */
    char reason[VESK_RUNTIME_ATTACHMENT_REASON_CAPACITY];
} VeskRuntimePublishMediaCacheResultV1;

/* Evicts the stored copy the request names so that the attachment is downloaded again. */
uint32_t vesk_runtime_handle_request_message_download_v1(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeRequestMessageDownloadRequestV1* request,
                                                         VeskRuntimeRequestMessageDownloadResultV1* result);
/* Lifts the transfer's download hold. */
uint32_t vesk_runtime_handle_request_transfer_download_v1(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeRequestTransferDownloadRequestV1* request,
                                                          VeskRuntimeRequestTransferDownloadResultV1* result);
uint32_t vesk_runtime_handle_measure_media_cache_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeMeasureMediaCacheRequestV1* request,
                                                    VeskRuntimeMeasureMediaCacheResultV1* result);
uint32_t vesk_runtime_handle_clear_media_cache_v1(VeskRuntimeHandle* handle,
                                                  const VeskRuntimeClearMediaCacheRequestV1* request,
                                                  VeskRuntimeClearMediaCacheResultV1* result);
uint32_t vesk_runtime_handle_check_media_cache_entry_v1(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeCheckMediaCacheEntryRequestV1* request,
                                                        VeskRuntimeCheckMediaCacheEntryResultV1* result);
/* The reusable material cached for a source identity. */
uint32_t vesk_runtime_handle_read_media_cache_v1(VeskRuntimeHandle* handle,
                                                 const VeskRuntimeReadMediaCacheRequestV1* request,
                                                 VeskRuntimeReadMediaCacheResultV1* result);
/* Copies a local file into the media cache under a source identity. */
uint32_t vesk_runtime_handle_publish_media_cache_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimePublishMediaCacheRequestV1* request,
                                                    VeskRuntimePublishMediaCacheResultV1* result);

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

/* Status of the batched decision write. */
enum {
    VESK_RUNTIME_DECISION_WRITES_DONE = 1, /* every decision's status written */
    VESK_RUNTIME_DECISION_WRITES_INVALID = 2, /* the initial value; no status written */
    VESK_RUNTIME_DECISION_WRITES_STALE = 3,
    VESK_RUNTIME_DECISION_WRITES_FAILED = 4,
    VESK_RUNTIME_DECISION_WRITES_MAX = 100 /* decisions per call */
};

/* 40 bytes: one decision of the batch, as in the single write; reserved0 must be 0. */
typedef struct VeskRuntimeRelationDecisionV1 {
    int64_t relationRevision;
    int64_t decisionVersion;
    uint32_t decisionCode; /* 1 to 5 */
    uint32_t reserved0;
    VeskRuntimeText conversationId;
} VeskRuntimeRelationDecisionV1;

/* Version 1, minimum size 88. decisionCount is 1 to VESK_RUNTIME_DECISION_WRITES_MAX;
 * statusCapacity at least decisionCount. With DONE, statuses[i] is the VESK_RUNTIME_DECISION_WRITE_
 * status the single write would answer for decisions[i] (a decision that breaks a rule is INVALID,
 * the others still written); all the stored ones are written in one transaction. */
typedef struct VeskRuntimeWriteDirectRelationDecisionsRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
    const VeskRuntimeRelationDecisionV1* decisions;
    uint64_t decisionCount;
    uint32_t* statuses; /* required */
    uint64_t statusCapacity;
} VeskRuntimeWriteDirectRelationDecisionsRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeWriteDirectRelationDecisionsResultV1;

/* 48 bytes: one read point the server reported, as in the single record. */
typedef struct VeskRuntimeServerReadPointV1 {
    VeskRuntimeText conversationId;
    VeskRuntimeText readUpToMessageId;
    VeskRuntimeText readUpToAt; /* 1 to 64 bytes */
} VeskRuntimeServerReadPointV1;

enum { VESK_RUNTIME_READ_POINTS_MAX = 100 /* points per call */ };

/* Version 1, minimum size 56. pointCount is 1 to VESK_RUNTIME_READ_POINTS_MAX; statusCapacity at
 * least pointCount. The status is a VESK_RUNTIME_READS_ one: DONE when every point's status was
 * written (statuses[i] the status the single record would answer for points[i]; a point that
 * breaks a rule INVALID, the others still recorded, all in one write transaction), INVALID for a
 * malformed request, STALE, FAILED. */
typedef struct VeskRuntimeRecordConversationReadsRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    const VeskRuntimeServerReadPointV1* points;
    uint64_t pointCount;
    uint32_t* statuses; /* required */
    uint64_t statusCapacity;
} VeskRuntimeRecordConversationReadsRequestV1;
typedef VeskRuntimeStatusResultV1 VeskRuntimeRecordConversationReadsResultV1;

/* The read points the server reported for many conversations, recorded at once. */
uint32_t vesk_runtime_handle_record_conversation_reads_v1(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeRecordConversationReadsRequestV1* request,
                                                          VeskRuntimeRecordConversationReadsResultV1* result);

/* The decisions of many conversations for one recipient device, written at once. */
uint32_t vesk_runtime_handle_write_direct_relation_decisions_v1(
    VeskRuntimeHandle* handle, const VeskRuntimeWriteDirectRelationDecisionsRequestV1* request,
    VeskRuntimeWriteDirectRelationDecisionsResultV1* result);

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

/* Version 2, minimum size 56: the fields of version 1. */
typedef struct VeskRuntimeRecoverInboundRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText recipientUserId;
    VeskRuntimeText recipientDeviceId;
} VeskRuntimeRecoverInboundRequestV2;

/* Version 2, minimum size 1056, zeroed from 16: version 1's fields, then the pending envelopes
 * this recovery left received after a passing failure (skipped) and those it failed for good at
 * their failure limit (failed). Both are 0 unless status is RESUME or NO_CURSOR. */
typedef struct VeskRuntimeRecoverInboundResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t resumeCursorLength;
    char resumeCursor[VESK_RUNTIME_EVENT_CURSOR_CAPACITY]; /* no terminator */
    uint32_t skippedEnvelopes;
    uint32_t failedEnvelopes;
} VeskRuntimeRecoverInboundResultV2;

/* Version 1 with the envelopes the recovery skipped or failed. */
uint32_t vesk_runtime_handle_recover_inbound_v2(VeskRuntimeHandle* handle,
                                                const VeskRuntimeRecoverInboundRequestV2* request,
                                                VeskRuntimeRecoverInboundResultV2* result);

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
    /* The file's plaintext size, 0 while unknown; incoming: its material's until the local copy
       is stored, then the copy's. */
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

/* -- Message lookup: one shown message of the timeline by its message id -- */

enum {
    VESK_RUNTIME_MESSAGE_LOOKUP_FOUND = 1,
    VESK_RUNTIME_MESSAGE_LOOKUP_NONE = 2, /* no shown item of any conversation has this id */
    VESK_RUNTIME_MESSAGE_LOOKUP_STALE = 3,
    VESK_RUNTIME_MESSAGE_LOOKUP_FAILED = 4,
    VESK_RUNTIME_MESSAGE_LOOKUP_INVALID = 5 /* the initial value */
};

/* Version 1, minimum size 40. */
typedef struct VeskRuntimeLookUpMessageRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText messageId;
} VeskRuntimeLookUpMessageRequestV1;

/* Version 1, minimum size 160, zeroed from 16. The item is one the history page would show
 * (hidden, tombstoned and legacy descriptor items are NONE). direction is a
 * VESK_RUNTIME_HISTORY_DIRECTION_; the sender is the stored sender user id of an item that came
 * from an envelope or the history, absent (length 0) for one this device sent. All three only
 * with FOUND. */
typedef struct VeskRuntimeLookUpMessageResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t direction;
    uint32_t conversationIdLength;
    uint32_t senderUserIdLength;
    char conversationId[VESK_RUNTIME_READ_POINT_TEXT_CAPACITY]; /* no terminators */
    char senderUserId[VESK_RUNTIME_READ_POINT_TEXT_CAPACITY];
} VeskRuntimeLookUpMessageResultV1;

uint32_t vesk_runtime_handle_look_up_message_v1(VeskRuntimeHandle* handle,
                                                const VeskRuntimeLookUpMessageRequestV1* request,
                                                VeskRuntimeLookUpMessageResultV1* result);

/* -- Chat summaries: what the chat list shows of many conversations, read at once -- */

enum {
    VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN = 1,
    VESK_RUNTIME_CHAT_SUMMARIES_BUFFER_TOO_SMALL = 2, /* textBytes set, no summary and no text copied */
    VESK_RUNTIME_CHAT_SUMMARIES_STALE = 3,
    VESK_RUNTIME_CHAT_SUMMARIES_FAILED = 4,
    VESK_RUNTIME_CHAT_SUMMARIES_INVALID = 5, /* the initial value */
    VESK_RUNTIME_CHAT_SUMMARIES_MAX = 100    /* conversations per call */
};
/* What was read of one part of one conversation's summary. */
enum {
    VESK_RUNTIME_CHAT_PART_READ = 1,
    VESK_RUNTIME_CHAT_PART_NONE = 2, /* unread only: the conversation has no settled message */
    VESK_RUNTIME_CHAT_PART_FAILED = 3
};

/* 392 bytes, one per requested conversation, in request order. item is the newest item the
 * history page would show (the last item of the newest page; hidden, tombstoned and legacy
 * descriptor items are never it), its spans in the text buffer, all zero when hasItem is 0;
 * hasItem only with itemStatus READ, unreadCount only with unreadStatus READ, removed (1: the
 * conversation is removed and no shown message came after) only with removalStatus READ. An
 * unknown conversation reads as one without items, unread NONE, not removed. */
typedef struct VeskRuntimeChatSummaryV1 {
    uint32_t itemStatus;    /* READ or FAILED */
    uint32_t hasItem;
    uint32_t unreadStatus;  /* READ, NONE or FAILED */
    uint32_t removalStatus; /* READ or FAILED */
    int64_t unreadCount;
    uint32_t removed;
    uint32_t reserved0; /* written 0 */
    VeskRuntimeHistoryItemV1 item;
} VeskRuntimeChatSummaryV1;

/* Version 1, minimum size 80. conversationCount is 1 to VESK_RUNTIME_CHAT_SUMMARIES_MAX, each id
 * a required text; summaryCapacity at least conversationCount. */
typedef struct VeskRuntimeReadChatSummariesRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    const VeskRuntimeText* conversationIds;
    uint64_t conversationCount;
    VeskRuntimeChatSummaryV1* summaries; /* required */
    uint64_t summaryCapacity;
    char* textBuffer; /* null only with textCapacity 0 */
    uint64_t textCapacity;
    uint64_t* textNeeded; /* required */
} VeskRuntimeReadChatSummariesRequestV1;

/* Version 1, minimum size 32, zeroed from 16. */
typedef struct VeskRuntimeReadChatSummariesResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint64_t textBytes;
} VeskRuntimeReadChatSummariesResultV1;

/* The summaries of conversationCount conversations from one read of the store. */
uint32_t vesk_runtime_handle_read_chat_summaries_v1(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeReadChatSummariesRequestV1* request,
                                                    VeskRuntimeReadChatSummariesResultV1* result);

/* 416 bytes: version 1's summary, then the created time of the conversation's newest revoked
 * message (its stored item keeps its time when the words go) not older than the summary's
 * item, a span in the text buffer, {0, 0} when there is none; any revoked message counts when
 * hasItem is 0. revokedAt only with revokedStatus READ, which needs itemStatus READ. A revoke
 * whose message this device never stored gives no time. */
typedef struct VeskRuntimeChatSummaryV2 {
    VeskRuntimeChatSummaryV1 summary;
    uint32_t revokedStatus; /* READ or FAILED */
    uint32_t reserved0;     /* written 0 */
    VeskRuntimeTextSpan revokedAt;
} VeskRuntimeChatSummaryV2;

/* Version 2, minimum size 80: version 1's fields, the summaries in version 2's form. */
typedef struct VeskRuntimeReadChatSummariesRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    const VeskRuntimeText* conversationIds;
    uint64_t conversationCount;
    VeskRuntimeChatSummaryV2* summaries; /* required */
    uint64_t summaryCapacity;
    char* textBuffer; /* null only with textCapacity 0 */
    uint64_t textCapacity;
    uint64_t* textNeeded; /* required */
} VeskRuntimeReadChatSummariesRequestV2;

/* Version 2, minimum size 32, zeroed from 16: the fields of version 1. */
typedef struct VeskRuntimeReadChatSummariesResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;
    uint32_t reserved2; /* written 0 */
    uint64_t textBytes;
} VeskRuntimeReadChatSummariesResultV2;

/* Version 1 with each conversation's newest revoked message time, from the same read. */
uint32_t vesk_runtime_handle_read_chat_summaries_v2(VeskRuntimeHandle* handle,
                                                    const VeskRuntimeReadChatSummariesRequestV2* request,
                                                    VeskRuntimeReadChatSummariesResultV2* result);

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

/* ---- Account entries ----
 *
 * Trust in other accounts' keys, the account key ceremony, the account inbox and the outbound
 * account messages. These entries share one frame, which differs from the common one in order:
 * - The request is checked completely before the result, both before the handle: null 1, size
 *   below the minimum 2, another version 3, reserved0 not 0 4 (request, then result); then
 *   the request's reserved1 and its reserved2, the result's reserved1 and, for outbound results
 *   (the read's result has none), reserved2: any not 0 4. A null handle then answers 1 and a closing one 6, both after the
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
 * runtime's failure number + 1: 1..6 for fail_v2, 1..7 for fail_v3. */
enum {
    VESK_RUNTIME_OUTBOUND_TEXT = 1,
    VESK_RUNTIME_OUTBOUND_ATTACHMENT = 2,
    VESK_RUNTIME_OUTBOUND_EDIT = 3,
    VESK_RUNTIME_OUTBOUND_REVOKE = 4
};
enum {
    VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE = 1,
    VESK_RUNTIME_ACCOUNT_MUTATION_EDIT = 2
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

/* Version 2, minimum size 416: one struct for the seven outbound entries, each reading its own
 * fields: create (relationRevision not 0, clientIntentId to optionalReferenceId), prepare
 * (outboxId and the capabilities; capabilityValue2 is the record revision being prepared),
 * dispatch, pending and read (outboxId), complete (outboxId, attempt, attemptGeneration, submission and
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
    uint32_t failure; /* fail: 1..6; fail_v3: 1..7 */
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
    uint32_t mutationKind; /* create: VESK_RUNTIME_ACCOUNT_MUTATION_; complete: 0 */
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

/* Version 1, minimum size 40: one outbound record as it stands, by its outbox id, whatever its
 * state. status OK: state, kind and ending below; NOT_FOUND: no record has this id (never made, or
 * erased); anything else: the read did not run. ending is set for state 4 only. */
enum {
    VESK_RUNTIME_OUTBOUND_ENDING_NONE = 0,    /* not given up */
    VESK_RUNTIME_OUTBOUND_ENDING_REFUSED = 1, /* the service refused it for good, or its limit of
                                                 failures was reached */
    VESK_RUNTIME_OUTBOUND_ENDING_WITHDRAWN = 2 /* an edit given up as the revoke of its message
                                                  was accepted first, or refused as its message
                                                  was revoked while this device knew that revoke */
};
typedef struct VeskRuntimeAccountOutboundReadResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    uint32_t status;
    uint32_t state;  /* as in the outbound result: 1..5 */
    uint32_t kind;   /* VESK_RUNTIME_OUTBOUND_ */
    uint32_t ending; /* VESK_RUNTIME_OUTBOUND_ENDING_ */
} VeskRuntimeAccountOutboundReadResultV1;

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
/* fail_v2 with one more failure, 7: a mutation the service refused because its message is
 * revoked. It gives the record up for good, as a withdrawn edit (ending WITHDRAWN) when it is an
 * edit of a message whose revoke this device knows (a revoke record of it in the outbox, in any
 * state, or the message stored as revoked), as failure 4 (invalid input) otherwise. */
uint32_t vesk_runtime_handle_account_outbound_fail_v3(VeskRuntimeHandle* handle,
                                                      const VeskRuntimeAccountOutboundRequestV2* request,
                                                      VeskRuntimeAccountOutboundResultV3* result);
/* The first record waiting to be sent after outboxId (empty: from the start); NOT_FOUND when
 * there is none. */
uint32_t vesk_runtime_handle_account_outbound_pending_v2(VeskRuntimeHandle* handle,
                                                         const VeskRuntimeAccountOutboundRequestV2* request,
                                                         VeskRuntimeAccountOutboundResultV3* result);
/* Reads only (outboxId): unlike dispatch and prepare it changes no record and announces nothing,
 * and it sees the records pending leaves out (given up and accepted ones). */
uint32_t vesk_runtime_handle_account_outbound_read_v2(VeskRuntimeHandle* handle,
                                                      const VeskRuntimeAccountOutboundRequestV2* request,
                                                      VeskRuntimeAccountOutboundReadResultV1* result);
uint32_t vesk_runtime_handle_account_mutation_create_v3(VeskRuntimeHandle* handle,
                                                        const VeskRuntimeAccountMutationRequestV3* request,
                                                        VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_mutation_complete_v3(VeskRuntimeHandle* handle,
                                                          const VeskRuntimeAccountMutationRequestV3* request,
                                                          VeskRuntimeAccountOutboundResultV3* result);
uint32_t vesk_runtime_handle_account_attachment_v2(VeskRuntimeHandle* handle,
                                                   const VeskRuntimeAccountAttachmentRequestV2* request,
                                                   VeskRuntimeAccountAttachmentResultV2* result);

/* ---- Device enrolment, recovery and device identity ----
 *
 * Enrolment: load reads (or, the first time, stores) this device's plain enrolment intent and
 * copies its request body out; complete records the service's verdict on it. Both run in the
 * common frame and hold the handle's identity lock around the runtime call. Invalid fields answer
 * return 0 with the entry's invalid status (load 5 for the account id, completion 5 for every
 * field) and never reach the runtime. The profile forms take the object open_with_options handed
 * out and use its generation and user id in place of the caller's.
 *
 * Recovery (on the profile runtime object): validate, prepare the enrolment of the device that
 * takes the account over, recover the account master and sign the recovery proof. These take no
 * call slot themselves; the entries they call do.
 *
 * Device identity: read_device_identity retires the request's generation for good (no operation of
 * it, and no new generation, runs on the handle afterwards; the client reopens the runtime) and
 * records the device in the logout journal, answering the logout transcript. */

/* Status of the enrolment load result (also of the recovery enrolment preparation). */
enum {
    VESK_RUNTIME_LOAD_ENROLLMENT_READY = 1,           /* the pending intent; every field filled */
    VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED = 2,
    VESK_RUNTIME_LOAD_ENROLLMENT_MISSING_DEVICE_IDENTITY = 3,
    VESK_RUNTIME_LOAD_ENROLLMENT_NOT_CONFIRMED = 4,   /* recovery preparation: the ceremony refused */
    VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST = 5, /* also an invalid account id; the prefill */
    VESK_RUNTIME_LOAD_ENROLLMENT_INTENT_CONFLICT = 6,
    VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED = 7,
    VESK_RUNTIME_LOAD_ENROLLMENT_REJECTED_PERMANENTLY = 8,
    VESK_RUNTIME_LOAD_ENROLLMENT_FAILED = 9,          /* also an answer too long for the result */
    VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION = 10
};
/* The service's verdict in a completion request: the runtime's outcome + 1. */
enum {
    VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED = 1,
    VESK_RUNTIME_ENROLLMENT_OUTCOME_RETRYABLE = 2,
    VESK_RUNTIME_ENROLLMENT_OUTCOME_AUTHENTICATION_REQUIRED = 3,
    VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED = 4,
    VESK_RUNTIME_ENROLLMENT_OUTCOME_REJECTED_PERMANENTLY = 5
};
/* The enrolment error code of a completion request. Pending takes 0..5 and 13 (AUTHENTICATION_
 * REQUIRED needs 4), completed 0, rejected 6..9 and 14, rejected permanently 10..12 and 15. */
enum {
    VESK_RUNTIME_ENROLLMENT_ERROR_NONE = 0,
    VESK_RUNTIME_ENROLLMENT_ERROR_TRANSPORT_UNAVAILABLE = 1,
    VESK_RUNTIME_ENROLLMENT_ERROR_SERVER_UNAVAILABLE = 2,
    VESK_RUNTIME_ENROLLMENT_ERROR_RATE_LIMITED = 3,
    VESK_RUNTIME_ENROLLMENT_ERROR_AUTHENTICATION_REQUIRED = 4,
    VESK_RUNTIME_ENROLLMENT_ERROR_PROTOCOL_ERROR = 5,
    VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_CONFLICT = 6,
    VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_KEYS_CONFLICT = 7,
    VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_REVOKED = 8,
    VESK_RUNTIME_ENROLLMENT_ERROR_DEVICE_LIMIT_EXCEEDED = 9,
    VESK_RUNTIME_ENROLLMENT_ERROR_INVALID_REQUEST = 10,
    VESK_RUNTIME_ENROLLMENT_ERROR_UNSUPPORTED_CRYPTO_VERSION = 11,
    VESK_RUNTIME_ENROLLMENT_ERROR_AUTHENTICATION_REJECTED = 12,
    VESK_RUNTIME_ENROLLMENT_ERROR_RETRYABLE_FAILURE = 13,
    VESK_RUNTIME_ENROLLMENT_ERROR_CONFLICT = 14,
    VESK_RUNTIME_ENROLLMENT_ERROR_PERMANENT_REJECTED = 15,
    VESK_RUNTIME_ENROLLMENT_ERROR_COUNT = 16
};
/* Status of the completion result: the runtime's completion status + 1. */
enum {
    VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED = 1,
    VESK_RUNTIME_COMPLETE_ENROLLMENT_PENDING = 2,
    VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED = 3,
    VESK_RUNTIME_COMPLETE_ENROLLMENT_REJECTED_PERMANENTLY = 4,
    VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID = 5,       /* also every invalid field; the prefill */
    VESK_RUNTIME_COMPLETE_ENROLLMENT_STORE_FAILED = 6,  /* also any other runtime answer */
    VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_GENERATION = 7,
    VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION = 8
};
/* Answers of vesk_runtime_copy_enrollment_body_v2, beside 0 to 4 of the common frame. */
enum {
    VESK_RUNTIME_COPY_BODY_BUFFER_TOO_SMALL = 7, /* the needed length was written */
    VESK_RUNTIME_COPY_BODY_INVALID_RESULT = 8
};
/* Status of the recovery validation result. */
enum {
    VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED = 0,
    VESK_RUNTIME_VALIDATE_RECOVERY_INVALID = 2,  /* the request or the journal's state; the prefill */
    VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED = 9 /* the recovery may proceed on this device */
};
/* Status of the recovery proof result: 2..11 are the account status + 1 of the ceremony. */
enum {
    VESK_RUNTIME_SIGN_RECOVERY_SIGNED = 1,
    VESK_RUNTIME_SIGN_RECOVERY_INVALID = 3, /* also every invalid field; the prefill */
    VESK_RUNTIME_SIGN_RECOVERY_FAILED = 8   /* also a signature that does not fit, an exception */
};
/* Status of the device identity result. */
enum {
    VESK_RUNTIME_DEVICE_IDENTITY_NOT_RECORDED = 0,
    VESK_RUNTIME_DEVICE_IDENTITY_RECORDED = 1,       /* the transcript is filled */
    VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER = 2,   /* nothing retired */
    VESK_RUNTIME_DEVICE_IDENTITY_NOT_CURRENT = 3,    /* not the current generation; nothing retired */
    VESK_RUNTIME_DEVICE_IDENTITY_JOURNAL_REFUSED = 4,
    VESK_RUNTIME_DEVICE_IDENTITY_CALLER_HOLDS_LEASE = 5
};
/* Bounds of the enrolment views and fields. */
enum {
    VESK_RUNTIME_ENROLLMENT_ACCOUNT_ID_MAX = 1024,
    VESK_RUNTIME_ENROLLMENT_DEVICE_ID_MAX = 1024,
    VESK_RUNTIME_ENROLLMENT_REQUEST_BODY_MAX = 16384,
    VESK_RUNTIME_RECOVERY_DEVICE_ID_LENGTH = 36,
    VESK_RUNTIME_RECOVERY_CHALLENGE_LENGTH = 32,
    VESK_RUNTIME_RECOVERY_SIGNATURE_MAX = 72,
    VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH = 36,
    VESK_RUNTIME_DEVICE_IDENTITY_RECEIPT_SECRET_LENGTH = 32
};

/* Version 2, minimum size 40. */
typedef struct VeskRuntimeLoadDeviceEnrollmentRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;
    VeskRuntimeText accountId; /* 1 to 1024 bytes: the profile's account */
} VeskRuntimeLoadDeviceEnrollmentRequestV2;

/* Version 2, minimum size 17456. The whole minimum is rewritten at every call; generation and
 * revision are those of a READY answer (0 otherwise). The texts carry no terminator. */
typedef struct VeskRuntimeLoadDeviceEnrollmentResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status; /* VESK_RUNTIME_LOAD_ENROLLMENT_ */
    uint32_t deviceIdLength;
    uint32_t requestBodyLength;
    uint32_t reserved2; /* written 0; must be 0 for the body copy and the recovery preparation */
    uint64_t generation;
    uint64_t revision;
    char deviceId[VESK_RUNTIME_ENROLLMENT_DEVICE_ID_MAX];
    char requestBody[VESK_RUNTIME_ENROLLMENT_REQUEST_BODY_MAX];
} VeskRuntimeLoadDeviceEnrollmentResultV2;

/* Version 3, minimum size 104. The account id, device id, body and revision name the intent a
 * load answered. */
typedef struct VeskRuntimeCompleteDeviceEnrollmentRequestV3 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation; /* the profile form: must be 0 */
    uint64_t revision;   /* 0 answers INVALID without any work */
    uint32_t outcome;    /* VESK_RUNTIME_ENROLLMENT_OUTCOME_ */
    uint32_t errorCode;  /* VESK_RUNTIME_ENROLLMENT_ERROR_, below 16 */
    VeskRuntimeText accountId;      /* 1 to 1024 bytes */
    VeskRuntimeText deviceId;       /* 1 to 1024 bytes */
    VeskRuntimeText requestBody;    /* 1 to 16384 bytes */
    VeskRuntimeText serverDeviceId; /* optional (null and 0 when absent), at most 1024 bytes; ACCEPTED
                                       needs it equal to deviceId */
} VeskRuntimeCompleteDeviceEnrollmentRequestV3;
typedef VeskRuntimeCompleteDeviceEnrollmentRequestV3 VeskRuntimeCompleteProfileEnrollmentRequestV3;

/* Version 3, minimum size 24. The profile form also needs reserved2 0 on entry. */
typedef struct VeskRuntimeCompleteDeviceEnrollmentResultV3 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status;    /* VESK_RUNTIME_COMPLETE_ENROLLMENT_ */
    uint32_t reserved2; /* written 0 */
} VeskRuntimeCompleteDeviceEnrollmentResultV3;
typedef VeskRuntimeCompleteDeviceEnrollmentResultV3 VeskRuntimeCompleteProfileEnrollmentResultV3;

/* Version 1, minimum size 40: recovery validation and the recovery enrolment preparation. */
typedef struct VeskRuntimeValidateRecoveryRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    VeskRuntimeText securityAccountId; /* 1 to 19 bytes */
    uint32_t keyGeneration;
    uint32_t reserved2; /* must be 0 */
} VeskRuntimeValidateRecoveryRequestV1;
typedef VeskRuntimeValidateRecoveryRequestV1 VeskRuntimePrepareRecoveryEnrollmentRequestV1;

/* Version 1, minimum size 164; reserved2 must arrive 0. Everything but size, version and status is
 * written 0. */
typedef struct VeskRuntimeValidateRecoveryResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status; /* VESK_RUNTIME_VALIDATE_RECOVERY_ */
    uint32_t reserved2;
    uint8_t reserved3[140];
} VeskRuntimeValidateRecoveryResultV1;

/* The load result; its reserved2 must arrive 0. */
typedef VeskRuntimeLoadDeviceEnrollmentResultV2 VeskRuntimePrepareRecoveryEnrollmentResultV2;

/* Version 2, minimum size 96. Signs the new device's id and the service's recovery challenge with
 * the signing key of the account master of keyGeneration. */
typedef struct VeskRuntimeSignRecoveryProofRequestV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;    /* must be 0: the object's generation is used */
    uint32_t keyGeneration; /* 1 to 2147483647 */
    uint32_t reserved2;     /* must be 0 */
    VeskRuntimeText userId;            /* exactly the object's user id */
    VeskRuntimeText securityAccountId; /* 1 to 19 bytes */
    VeskRuntimeText deviceId;          /* exactly 36 bytes */
    VeskRuntimeBytes challenge;        /* exactly 32 bytes */
} VeskRuntimeSignRecoveryProofRequestV2;

/* Version 2, minimum size 104. */
typedef struct VeskRuntimeSignRecoveryProofResultV2 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t reserved2; /* written 0 */
    uint32_t reserved3; /* written 0 */
    uint32_t status;    /* VESK_RUNTIME_SIGN_RECOVERY_, or the ceremony's account status + 1 */
    uint32_t signatureLength;                             /* 8 to 72 when SIGNED */
    uint8_t signature[VESK_RUNTIME_RECOVERY_SIGNATURE_MAX]; /* DER ECDSA P-256 */
} VeskRuntimeSignRecoveryProofResultV2;

/* Version 1, minimum size 40. */
typedef struct VeskRuntimeReadDeviceIdentityRequestV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint64_t generation;    /* the generation to retire: the current one */
    VeskRuntimeText userId; /* canonical lower-case UUID text, not the nil UUID */
} VeskRuntimeReadDeviceIdentityRequestV1;

/* Version 1, minimum size 164; reserved2 must arrive 0. The transcript of the journal's logout
 * intent, filled only when RECORDED; receiptSecret is a secret. Texts carry no terminator. */
typedef struct VeskRuntimeReadDeviceIdentityResultV1 {
    uint32_t size;
    uint32_t version;
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t status; /* VESK_RUNTIME_DEVICE_IDENTITY_ */
    uint32_t reserved2;
    char logoutId[VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH];
    char userId[VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH];
    char deviceId[VESK_RUNTIME_DEVICE_IDENTITY_ID_LENGTH];
    uint8_t receiptSecret[VESK_RUNTIME_DEVICE_IDENTITY_RECEIPT_SECRET_LENGTH];
} VeskRuntimeReadDeviceIdentityResultV1;

/* Reads (or stores the first time) this device's plain enrolment intent of the account. */
uint32_t vesk_runtime_handle_load_device_enrollment_v2(VeskRuntimeHandle* handle,
                                                       const VeskRuntimeLoadDeviceEnrollmentRequestV2* request,
                                                       VeskRuntimeLoadDeviceEnrollmentResultV2* result);
/* Records the service's verdict on the intent. */
uint32_t vesk_runtime_handle_complete_device_enrollment_v3(VeskRuntimeHandle* handle,
                                                           const VeskRuntimeCompleteDeviceEnrollmentRequestV3* request,
                                                           VeskRuntimeCompleteDeviceEnrollmentResultV3* result);
/* The same on the profile runtime object: the account id must be the profile's name. */
uint32_t vesk_runtime_handle_complete_profile_enrollment_v3(VeskRuntimeProfileRuntime* runtime,
                                                            const VeskRuntimeCompleteProfileEnrollmentRequestV3* request,
                                                            VeskRuntimeCompleteProfileEnrollmentResultV3* result);
/* Takes no handle. Copies a load result's request body: null result 1, size 2, version 3, reserved
 * 4, null out->length 1, reserved2 not 0 or a body over 16384 bytes 8; then the length is written;
 * an empty body 0; capacity below the length 7; null out->data 1; else the copy and 0. */
uint32_t vesk_runtime_copy_enrollment_body_v2(const VeskRuntimeLoadDeviceEnrollmentResultV2* result,
                                              VeskRuntimeHostBuffer* out);
/* Whether the recovered account may proceed on this device: the ceremony holds the account, the
 * device's enrolment is completed, and the journal's intent takes this device as replacement. */
uint32_t vesk_runtime_handle_validate_recovery_v1(VeskRuntimeProfileRuntime* runtime,
                                                  const VeskRuntimeValidateRecoveryRequestV1* request,
                                                  VeskRuntimeValidateRecoveryResultV1* result);
/* After the ceremony confirms the account, the load entry for the profile's account. */
uint32_t vesk_runtime_handle_prepare_recovery_enrollment_v1(VeskRuntimeProfileRuntime* runtime,
                                                            const VeskRuntimePrepareRecoveryEnrollmentRequestV1* request,
                                                            VeskRuntimePrepareRecoveryEnrollmentResultV2* result);
/* The master recovery entry on the object: generation must be 0, bootstrapMode RECOVERY and userId
 * the object's user id (else status INVALID); the status is at offset 24. */
uint32_t vesk_runtime_handle_recover_account_master_v2(VeskRuntimeProfileRuntime* runtime,
                                                       const VeskRuntimeAccountCeremonyRequestV2* request,
                                                       VeskRuntimeAccountCeremonyResultV2* result);
uint32_t vesk_runtime_handle_sign_recovery_proof_v2(VeskRuntimeProfileRuntime* runtime,
                                                    const VeskRuntimeSignRecoveryProofRequestV2* request,
                                                    VeskRuntimeSignRecoveryProofResultV2* result);
/* Retires the generation for good, then records this device in the logout journal. */
uint32_t vesk_runtime_handle_read_device_identity_v1(VeskRuntimeHandle* handle,
                                                     const VeskRuntimeReadDeviceIdentityRequestV1* request,
                                                     VeskRuntimeReadDeviceIdentityResultV1* result);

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

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeStorageFailureResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStorageFailureResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStorageFailureResultV1, reasonLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeStorageFailureResultV1, reason) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeStorageFailureResultV1) == 152);

/* Attachment storage, upload, download and clean-up. */
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAttachmentPlatformResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, storageKeyLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, contentDigestLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, reasonLength) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, byteLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, storageKey) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, contentDigest) == 552);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPlatformResultV1, reason) == 616);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentPlatformResultV1) == 744);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentReadBuffer, capacity) == 8);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentReadBuffer, written) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentReadBuffer) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeInstallAttachmentStorageRequestV3);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, user_data) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, store_source) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, store_chunk) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, read_chunk) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, chunk_source) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, read_stored_chunk) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, reserved2) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, store_authenticated_chunk) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, assemble_authenticated_chunks) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, cache_media) == 112);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, snapshot_cached_source) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, read_cached_media) == 128);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageRequestV3, reserved3) == 136);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeInstallAttachmentStorageRequestV3) == 168);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeInstallAttachmentStorageResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeInstallAttachmentStorageResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeInstallAttachmentStorageResultV1) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAttachmentGenerationRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentGenerationRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentGenerationRequestV1) == 24);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAttachmentStatusResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentStatusResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentStatusResultV1) == 24);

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

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, mode) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, route) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, route) +
                        offsetof(VeskRuntimeAccountAttachmentRequestV2, generation) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, route) +
                        offsetof(VeskRuntimeAccountAttachmentRequestV2, routeGeneration) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, byteLength) == 240);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, sourcePath) == 248);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, sourceIdentity) == 264);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, reuseIdentity) == 280);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, attachmentId) == 296);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, reuseDecision) == 312);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentRequestV2, reserved2) == 316);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimePrepareAccountAttachmentRequestV2) == 320);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAttachmentPrepareStatusV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPrepareStatusV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPrepareStatusV1, byteLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentPrepareStatusV1, reason) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentPrepareStatusV1) == 160);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentResultV2, durableSource) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentResultV2, outcome) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePrepareAccountAttachmentResultV2, outcome) +
                        offsetof(VeskRuntimeAttachmentPrepareStatusV1, status) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimePrepareAccountAttachmentResultV2) == 176);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeNextUploadChunkRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkRequestV2, ciphertext) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkRequestV2, ciphertextSize) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeNextUploadChunkRequestV2) == 48);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeNextUploadChunkResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, plan) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, ciphertextSize) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, chunkIndex) == 52);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, reasonLength) == 76);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, transferId) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, attemptId) == 336);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, ciphertextIdentity) == 400);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, storageKey) == 464);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, deviceId) == 976);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, reason) == 1232);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextUploadChunkResultV2, uploadToken) == 1360);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeNextUploadChunkResultV2) == 1368);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordChunkUploadRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, receiptByteLength) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, plan) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, outcome) == 68);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, transferId) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, attemptId) == 88);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, ciphertextIdentity) == 104);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, storageKey) == 120);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, receipt) == 136);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, errorText) == 152);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordChunkUploadRequestV2, uploadToken) == 168);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordChunkUploadRequestV2) == 176);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeNextReuseDecisionResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, transferGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, chunkCount) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, protocolVersion) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, transferId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, reuseIdentity) == 304);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextReuseDecisionResultV1, attachmentId) == 368);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeNextReuseDecisionResultV1) == 400);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeApplyAttachmentReuseDecisionRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyAttachmentReuseDecisionRequestV1, decision) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeApplyAttachmentReuseDecisionRequestV1, transferId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeApplyAttachmentReuseDecisionRequestV1) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAttachmentTransitionResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentTransitionResultV1, chunkIndexPresent) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentTransitionResultV1, byteLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAttachmentTransitionResultV1, reason) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAttachmentTransitionResultV1) == 168);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCancelAttachmentTransferRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCancelAttachmentTransferRequestV1, transferId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCancelAttachmentTransferRequestV1) == 40);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeFindMediaVariantRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeFindMediaVariantRequestV1, variantKind) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeFindMediaVariantRequestV1) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordAttachmentDownloadRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, chunkIndex) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, outcome) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, transferId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, attemptId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, ciphertext) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, ciphertextLength) == 80);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordAttachmentDownloadRequestV1, errorText) == 88);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordAttachmentDownloadRequestV1) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAdvanceAttachmentDownloadResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, transferGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, deviceIdLength) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, transferId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, attemptId) == 304);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, deviceId) == 368);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAdvanceAttachmentDownloadResultV1, reason) == 624);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAdvanceAttachmentDownloadResultV1) == 752);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeNextAttachmentCleanupResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextAttachmentCleanupResultV1, terminalState) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextAttachmentCleanupResultV1, cleanupGeneration) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeNextAttachmentCleanupResultV1, transferId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeNextAttachmentCleanupResultV1) == 296);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCompleteAttachmentCleanupRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteAttachmentCleanupRequestV1, cleanupGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteAttachmentCleanupRequestV1, terminalState) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteAttachmentCleanupRequestV1, transferId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCompleteAttachmentCleanupRequestV1) == 56);

/* Media cache. */
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeMediaCacheRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheRequestV1, byteLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheRequestV1, transferId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheRequestV1, storageKey) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheRequestV1, contentIdentity) == 64);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeMediaCacheRequestV1) == 80);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeMediaCacheResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeMediaCacheResultV1, value) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeMediaCacheResultV1) == 32);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadMediaCacheRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheRequestV1, sourceIdentity) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadMediaCacheRequestV1) == 40);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadMediaCacheResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, found) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, byteLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, chunkCount) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, reuseIdentityLength) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, materialIdLength) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, reasonLength) == 44);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, reuseIdentity) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, materialId) == 112);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadMediaCacheResultV1, reason) == 144);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadMediaCacheResultV1) == 272);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimePublishMediaCacheRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheRequestV1, sourceIdentity) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheRequestV1, filePath) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheRequestV1, applicationMetadata) == 56);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimePublishMediaCacheRequestV1) == 72);
VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimePublishMediaCacheResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, metadataLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, byteLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, reasonLength) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, reserved2) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, metadata) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimePublishMediaCacheResultV1, reason) == 16424);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimePublishMediaCacheResultV1) == 16552);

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

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeServerReadPointV1, readUpToMessageId) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeServerReadPointV1, readUpToAt) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeServerReadPointV1) == 48);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecordConversationReadsRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadsRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadsRequestV1, points) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadsRequestV1, pointCount) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadsRequestV1, statuses) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecordConversationReadsRequestV1, statusCapacity) == 48);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecordConversationReadsRequestV1) == 56);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRelationDecisionV1, decisionCode) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRelationDecisionV1, conversationId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRelationDecisionV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeWriteDirectRelationDecisionsRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, recipientUserId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, recipientDeviceId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, decisions) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, decisionCount) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, statuses) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeWriteDirectRelationDecisionsRequestV1, statusCapacity) == 80);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeWriteDirectRelationDecisionsRequestV1) == 88);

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

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecoverInboundRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundRequestV2, recipientUserId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundRequestV2, recipientDeviceId) == 40);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecoverInboundRequestV2) == 56);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeRecoverInboundResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV2, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV2, resumeCursorLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV2, resumeCursor) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV2, skippedEnvelopes) == 1048);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeRecoverInboundResultV2, failedEnvelopes) == 1052);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeRecoverInboundResultV2) == 1056);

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

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLookUpMessageRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageRequestV1, messageId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLookUpMessageRequestV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLookUpMessageResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, direction) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, conversationIdLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, senderUserIdLength) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, conversationId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLookUpMessageResultV1, senderUserId) == 96);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLookUpMessageResultV1) == 160);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV1, unreadCount) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV1, removed) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV1, item) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeChatSummaryV1) == 392);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadChatSummariesRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, conversationIds) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, conversationCount) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, summaries) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, summaryCapacity) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, textBuffer) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, textCapacity) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV1, textNeeded) == 72);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadChatSummariesRequestV1) == 80);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadChatSummariesResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesResultV1, textBytes) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadChatSummariesResultV1) == 32);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV2, revokedStatus) == 392);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV2, reserved0) == 396);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeChatSummaryV2, revokedAt) == 400);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeChatSummaryV2) == 416);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadChatSummariesRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, conversationIds) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, conversationCount) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, summaries) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, summaryCapacity) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, textBuffer) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, textCapacity) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesRequestV2, textNeeded) == 72);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadChatSummariesRequestV2) == 80);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadChatSummariesResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesResultV2, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadChatSummariesResultV2, textBytes) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadChatSummariesResultV2) == 32);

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

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeAccountOutboundReadResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundReadResultV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundReadResultV1, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundReadResultV1, state) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundReadResultV1, kind) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountOutboundReadResultV1, ending) == 36);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountOutboundReadResultV1) == 40);

VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, status) == 12);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, routeGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, transferId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeAccountAttachmentResultV2, outbound) == 168);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeAccountAttachmentResultV2) == 54912);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLoadDeviceEnrollmentRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentRequestV2, accountId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLoadDeviceEnrollmentRequestV2) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeLoadDeviceEnrollmentResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, deviceIdLength) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, requestBodyLength) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, reserved2) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, generation) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, revision) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, deviceId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeLoadDeviceEnrollmentResultV2, requestBody) == 1072);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeLoadDeviceEnrollmentResultV2) == 17456);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCompleteDeviceEnrollmentRequestV3);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, revision) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, outcome) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, errorCode) == 36);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, accountId) == 40);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, deviceId) == 56);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, requestBody) == 72);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentRequestV3, serverDeviceId) == 88);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCompleteDeviceEnrollmentRequestV3) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeCompleteDeviceEnrollmentResultV3);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentResultV3, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeCompleteDeviceEnrollmentResultV3, reserved2) == 20);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeCompleteDeviceEnrollmentResultV3) == 24);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeValidateRecoveryRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeValidateRecoveryRequestV1, securityAccountId) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeValidateRecoveryRequestV1, keyGeneration) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeValidateRecoveryRequestV1, reserved2) == 36);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeValidateRecoveryRequestV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeValidateRecoveryResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeValidateRecoveryResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeValidateRecoveryResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeValidateRecoveryResultV1) == 164);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeSignRecoveryProofRequestV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, keyGeneration) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, reserved2) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, userId) == 32);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, securityAccountId) == 48);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, deviceId) == 64);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofRequestV2, challenge) == 80);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeSignRecoveryProofRequestV2) == 96);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeSignRecoveryProofResultV2);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofResultV2, reserved2) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofResultV2, reserved3) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofResultV2, status) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofResultV2, signatureLength) == 28);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeSignRecoveryProofResultV2, signature) == 32);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeSignRecoveryProofResultV2) == 104);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadDeviceIdentityRequestV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityRequestV1, generation) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityRequestV1, userId) == 24);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadDeviceIdentityRequestV1) == 40);

VESK_RUNTIME_HEADER_LAYOUT(VeskRuntimeReadDeviceIdentityResultV1);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, status) == 16);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, reserved2) == 20);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, logoutId) == 24);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, userId) == 60);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, deviceId) == 96);
VESK_RUNTIME_LAYOUT(offsetof(VeskRuntimeReadDeviceIdentityResultV1, receiptSecret) == 132);
VESK_RUNTIME_LAYOUT(sizeof(VeskRuntimeReadDeviceIdentityResultV1) == 164);

#undef VESK_RUNTIME_STATUS_RESULT_LAYOUT

#undef VESK_RUNTIME_HEADER_LAYOUT
#undef VESK_RUNTIME_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUNTIME_H */
