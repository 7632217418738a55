#pragma once
/*
 * The embedding's C surface: the only thing a plug-in library and its host share.
 *
 * A host creates a registrar per engine and hands the opaque handle to a plug-in's
 * registration function; the plug-in reaches the messenger only through these functions.
 * No C++ object, exception or static crosses a library boundary, so a plug-in may carry its
 * own copy of the C++ client wrapper, built with whatever it likes.
 *
 * Everything here runs on the host's platform thread; nothing is locked.
 */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define EMBEDDER_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EmbedderRegistrar* EmbedderRegistrarRef;
typedef struct EmbedderMessenger* EmbedderMessengerRef;
/* One pending answer to one message. */
typedef struct EmbedderResponse* EmbedderResponseRef;

/* A channel's handler. It owns `response` and must send it exactly once, now or later. */
typedef void (*EmbedderMessageCallback)(const uint8_t* message, size_t size, EmbedderResponseRef response,
                                        void* user_data);
/* Told while the registrar and its messenger can still be used, just before they go. */
typedef void (*EmbedderDestructionCallback)(EmbedderRegistrarRef registrar, void* user_data);
/* Where the host receives the answer to a message it dispatched. */
typedef void (*EmbedderReplyCallback)(const uint8_t* reply, size_t size, void* user_data);

/* ---- Used by plug-ins ---- */

EMBEDDER_API EmbedderMessengerRef EmbedderRegistrarGetMessenger(EmbedderRegistrarRef registrar);

/* Several plug-in libraries may watch one registrar; each adds its own (callback, user_data). */
EMBEDDER_API void EmbedderRegistrarAddDestructionHandler(EmbedderRegistrarRef registrar,
                                                         EmbedderDestructionCallback callback, void* user_data);
EMBEDDER_API void EmbedderRegistrarRemoveDestructionHandler(EmbedderRegistrarRef registrar,
                                                            EmbedderDestructionCallback callback, void* user_data);

/* Installs the handler of `channel`, replacing any earlier one; a NULL callback removes it. */
EMBEDDER_API void EmbedderMessengerSetCallback(EmbedderMessengerRef messenger, const char* channel,
                                               EmbedderMessageCallback callback, void* user_data);

/* Answers a message and releases `response`. An empty answer (size 0) means "not handled". */
EMBEDDER_API void EmbedderResponseSend(EmbedderResponseRef response, const uint8_t* data, size_t size);

/* ---- Used by hosts ---- */

EMBEDDER_API EmbedderRegistrarRef EmbedderRegistrarCreate(void);

/* Tells the destruction handlers, then releases the registrar and its messenger. */
EMBEDDER_API void EmbedderRegistrarDestroy(EmbedderRegistrarRef registrar);

/*
 * Delivers one message to the handler of `channel`. Returns whether a handler took it; a
 * message nobody handles is answered at once with an empty reply, as the engine does.
 * `on_reply` (may be NULL) is called exactly once, from inside this call or later.
 */
EMBEDDER_API bool EmbedderMessengerDispatch(EmbedderMessengerRef messenger, const char* channel, const uint8_t* message,
                                            size_t size, EmbedderReplyCallback on_reply, void* user_data);

#ifdef __cplusplus
}
#endif
