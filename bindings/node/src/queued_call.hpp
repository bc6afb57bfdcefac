// A call run on the libuv thread pool, with its completion written against
// the plain Node-API C interface.
//
// A Job has run() (called on a pool thread, no JavaScript) and
// reply(env, args) (on the JavaScript thread: fills the callback's
// kReplyArgs arguments).  A completion that arrives once the environment
// is closing (its cleanup hooks have started) does nothing but release the
// job: JavaScript cannot run there and the environment's handles go with
// it.  No C++ exception can leave a completion (one would end the whole
// process).
#ifndef DRELOCRYPT_NODE_QUEUED_CALL_HPP
#define DRELOCRYPT_NODE_QUEUED_CALL_HPP

#include <node_api.h>

#include <memory>
#include <new>
#include <utility>

#include "addon_data.hpp"

namespace drelonode {

template <typename Job>
class QueuedCall {
public:
    // Queues the job for the callback.  Returns undefined,
    // or nullptr with an exception pending.
    static napi_value queue(napi_env env, napi_value callback, std::unique_ptr<Job> job) {
        AddonData *data = addonData(env);
        auto *call = new (std::nothrow) QueuedCall(std::move(job), data->life);
        napi_value name = nullptr, undefined = nullptr;
        if (call == nullptr) {
            napi_throw_error(env, nullptr, "out of memory");
            return nullptr;
        }
        if (data->life->holdNext) {
            data->life->holdNext = false;
            call->held_.deliver = deliverHeld;
            call->held_.call = call;
        }
        if (napi_create_reference(env, callback, 1, &call->callback_) != napi_ok ||
            napi_create_string_utf8(env, "drelocrypt", NAPI_AUTO_LENGTH, &name) != napi_ok ||
            napi_create_async_work(env, nullptr, name, execute, complete, call, &call->work_) !=
                napi_ok ||
            napi_queue_async_work(env, call->work_) != napi_ok) {
            call->release(env);
            napi_throw_error(env, nullptr, "could not queue the call");
            return nullptr;
        }
        napi_get_undefined(env, &undefined);
        return undefined;
    }

private:
    QueuedCall(std::unique_ptr<Job> job, EnvLife *life) : job_(std::move(job)), life_(life) {
        life_->hold();
    }
    ~QueuedCall() { life_->release(); }

    static void execute(napi_env, void *data) { static_cast<QueuedCall *>(data)->job_->run(); }

    static void complete(napi_env env, napi_status status, void *data) {
        auto *call = static_cast<QueuedCall *>(data);
        if (call->held_.deliver != nullptr && !call->life_->closing) {
            // The test seam: kept for the environment's cleanup.
            call->heldStatus_ = status;
            call->held_.next = call->life_->held;
            call->life_->held = &call->held_;
            return;
        }
        if (status == napi_ok && !call->life_->closing) call->callBack(env);
        call->release(env);
    }

    static void deliverHeld(napi_env env, void *data) {
        auto *call = static_cast<QueuedCall *>(data);
        heldReport().delivered++;
        complete(env, call->heldStatus_, call);
    }

    // Every step may fail in an environment that no longer runs
    // JavaScript; the first failure ends the completion quietly.
    void callBack(napi_env env) {
        if (held_.deliver != nullptr) heldReport().calledBack++;
        napi_handle_scope scope;
        if (napi_open_handle_scope(env, &scope) != napi_ok) return;
        napi_value callback, receiver, args[Job::kReplyArgs];
        if (napi_get_reference_value(env, callback_, &callback) == napi_ok && callback != nullptr &&
            napi_get_undefined(env, &receiver) == napi_ok && job_->reply(env, args) == napi_ok)
            napi_call_function(env, receiver, callback, Job::kReplyArgs, args, nullptr);
        napi_close_handle_scope(env, scope);
    }

    void release(napi_env env) {
        // After the environment's cleanup its handles are gone with it.
        if (!life_->closing) {
            if (work_ != nullptr) napi_delete_async_work(env, work_);
            if (callback_ != nullptr) napi_delete_reference(env, callback_);
        }
        delete this;
    }

    std::unique_ptr<Job> job_;
    EnvLife *life_;
    napi_ref callback_ = nullptr;
    napi_async_work work_ = nullptr;
    HeldCompletion held_;
    napi_status heldStatus_ = napi_ok;
};

}  // namespace drelonode

#endif
