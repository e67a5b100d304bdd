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

#undef VESK_RUNTIME_HEADER_LAYOUT
#undef VESK_RUNTIME_LAYOUT

#ifdef __cplusplus
}
#endif

#endif /* VESK_RUNTIME_H */
