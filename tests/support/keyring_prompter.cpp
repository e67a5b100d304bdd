#include "support/keyring_prompter.h"

#include <glib-object.h>
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>

// gcr's mock prompter, from libgcr-base-3 (installed with gnome-keyring). Debian ships its header
// only with the GTK development packages, so its calls are declared here as gcr 3 defines them.
extern "C" {
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* first_property_name, ...);
void gcr_mock_prompter_expect_password_cancel(void);
gboolean gcr_mock_prompter_is_expecting(void);
gboolean gcr_mock_prompter_is_prompting(void);
}

namespace vesk::testing {
namespace {

// The type of gcr's mock prompts, registered once an answer was expected.
constexpr char kMockPromptTypeName[] = "GcrMockPrompt";

enum class Hold : unsigned {
    none = 0,      // answers go as gcr gives them
    armed = 1,     // the next prompt's answer is to be held
    attached = 2,  // the gate waits on the prompter's context for its turn
    holding = 3,   // the answer was taken and waits for the release
    released = 4,  // the gate lets the answer go
};

// The gate between the test's thread and the prompter's (one prompter per process).
struct HeldAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    Hold state = Hold::none;
    GObjectClass* promptClass = nullptr;
    void (*setProperty)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;
};

HeldAnswer& heldAnswer() {
    static HeldAnswer held;
    return held;
}

// On the prompter's thread, at its turn: holds it until the release, once the expected answer
// was taken (the prompt's password was asked); earlier (texts set while the prompt begins) the
// next setting puts the gate back.
gboolean holdTheAnswer(gpointer) {
    HeldAnswer& held = heldAnswer();
    std::unique_lock lock(held.mutex);
    if (held.state != Hold::attached) return G_SOURCE_REMOVE;
    if (gcr_mock_prompter_is_expecting()) {
        held.state = Hold::armed;
        return G_SOURCE_REMOVE;
    }
    held.state = Hold::holding;
    held.changed.notify_all();
    held.changed.wait(lock, [&] { return held.state == Hold::released; });
    held.state = Hold::none;
    held.changed.notify_all();
    return G_SOURCE_REMOVE;
}

// The mock prompt's property setter, on the prompter's thread: as gcr's, and while an answer is
// to be held, the gate goes on that thread's context ahead of the answer gcr attaches next.
// gcr's setter is read under the gate's lock, under which the test's thread stored it, and called
// outside it.
void settingThatHolds(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    HeldAnswer& held = heldAnswer();
    void (*setProperty)(GObject*, guint, const GValue*, GParamSpec*) = nullptr;
    {
        const std::lock_guard lock(held.mutex);
        setProperty = held.setProperty;
    }
    setProperty(object, id, value, spec);
    const std::lock_guard lock(held.mutex);
    if (held.state != Hold::armed) return;
    held.state = Hold::attached;
    GMainContext* context = g_main_context_ref_thread_default();
    GSource* gate = g_idle_source_new();
    g_source_set_priority(gate, G_PRIORITY_HIGH);
    g_source_set_callback(gate, holdTheAnswer, nullptr, nullptr);
    g_source_attach(gate, context);
    g_source_unref(gate);
    g_main_context_unref(context);
}

}  // namespace

KeyringPrompter::KeyringPrompter() {
    const gchar* name = gcr_mock_prompter_start();
    busName_ = name == nullptr ? std::string() : std::string(name);
}

KeyringPrompter::~KeyringPrompter() {
    release();
    gcr_mock_prompter_stop();
    HeldAnswer& held = heldAnswer();
    const std::lock_guard lock(held.mutex);
    if (held.promptClass != nullptr) {  // the prompter's thread has ended: gcr's setter again
        held.promptClass->set_property = held.setProperty;
        g_type_class_unref(held.promptClass);
        held.promptClass = nullptr;
    }
    held.state = Hold::none;
}

void KeyringPrompter::expectDismissal() { gcr_mock_prompter_expect_password_cancel(); }

void KeyringPrompter::expectPassword(const std::string& password) {
    gcr_mock_prompter_expect_password_ok(password.c_str(), nullptr);
}

void KeyringPrompter::expectHeldPassword(const std::string& password) {
    expectPassword(password);
    HeldAnswer& held = heldAnswer();
    const std::lock_guard lock(held.mutex);
    if (held.promptClass == nullptr) {
        // Before any prompt of this test begins: the prompter's thread sets no property meanwhile.
        const GType type = g_type_from_name(kMockPromptTypeName);
        if (type == 0) return;
        held.promptClass = G_OBJECT_CLASS(g_type_class_ref(type));
        held.setProperty = held.promptClass->set_property;
        held.promptClass->set_property = settingThatHolds;
    }
    held.state = Hold::armed;
}

bool KeyringPrompter::waitUntilHeld(std::chrono::milliseconds guard) const {
    HeldAnswer& held = heldAnswer();
    std::unique_lock lock(held.mutex);
    return held.changed.wait_for(lock, guard, [&] { return held.state == Hold::holding; });
}

void KeyringPrompter::release() {
    HeldAnswer& held = heldAnswer();
    std::unique_lock lock(held.mutex);
    if (held.state == Hold::holding) {
        held.state = Hold::released;
        held.changed.notify_all();
        held.changed.wait(lock, [&] { return held.state != Hold::released; });
    } else {
        held.state = Hold::none;  // an armed or attached gate lets the answer go at its turn
    }
}

bool KeyringPrompter::expecting() const { return gcr_mock_prompter_is_expecting() != FALSE; }

bool KeyringPrompter::prompting() const { return gcr_mock_prompter_is_prompting() != FALSE; }

bool restartKeyringForThisProcess(KeyringStart start, const std::string& prompter) {
    const bool restarted = restartPrivateKeyring(start, prompter);
    secret_service_disconnect();
    return restarted;
}

}  // namespace vesk::testing
