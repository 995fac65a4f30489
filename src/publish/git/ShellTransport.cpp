#include "ShellTransport.h"

#include <git2/sys/transport.h>

#include <exception>
#include <string>
#include <type_traits>

namespace {

// Hands a failure of the shell to libgit2, which reports it as the reason.
int Failed(const std::exception& error) {
    git_error_set_str(GIT_ERROR_NET, error.what());
    return -1;
}

struct TShellSubtransport;

// One command's byte stream. libgit2 holds a pointer to Base, the first
// member, and hands it back to the functions below.
struct TShellStream {
    git_smart_subtransport_stream Base;
    TShellSubtransport* Owner;
    TRemoteCommand* Command;  // owned
    std::string Started;      // the command, for messages
    bool Answered = false;    // it gave a byte of output
};

struct TShellSubtransport {
    git_smart_subtransport Base;
    TShellTarget* Target;
    TShellStream* Current;  // the command under way, if any
};

// libgit2's pointer to Base is a pointer to the whole.
static_assert(std::is_standard_layout_v<TShellStream>);
static_assert(std::is_standard_layout_v<TShellSubtransport>);

TShellStream* StreamOf(git_smart_subtransport_stream* stream) {
    return reinterpret_cast<TShellStream*>(stream);
}
TShellSubtransport* SubtransportOf(git_smart_subtransport* subtransport) {
    return reinterpret_cast<TShellSubtransport*>(subtransport);
}

int StreamRead(git_smart_subtransport_stream* base, char* buffer, size_t size, size_t* read) {
    TShellStream* stream = StreamOf(base);
    try {
        *read = stream->Command->Read(buffer, size);
        if (*read == 0 && !stream->Answered) {
            // git on the server says why on its error output, which a
            // command's stream does not carry: the likely reasons, then.
            const std::string message = "the server ended " + stream->Started +
                                        " without an answer (no git repository there, or no git "
                                        "on the server)";
            git_error_set_str(GIT_ERROR_NET, message.c_str());
            return -1;
        }
        stream->Answered = true;
        return 0;
    } catch (const std::exception& error) {
        return Failed(error);
    }
}

int StreamWrite(git_smart_subtransport_stream* base, const char* data, size_t size) {
    try {
        StreamOf(base)->Command->Write(data, size);
        return 0;
    } catch (const std::exception& error) {
        return Failed(error);
    }
}

// Ends the command (its owner closes its input and waits for it).
void StreamFree(git_smart_subtransport_stream* base) {
    TShellStream* stream = StreamOf(base);
    if (stream->Owner->Current == stream) stream->Owner->Current = nullptr;
    delete stream->Command;
    delete stream;
}

// Starts the command of a service, or goes on with the one under way: the
// smart transport asks for the listing of references first, then for the
// exchange itself on the same stream.
int Action(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char*,
           git_smart_service_t service) {
    TShellSubtransport* subtransport = SubtransportOf(base);
    if (service == GIT_SERVICE_UPLOADPACK || service == GIT_SERVICE_RECEIVEPACK) {
        if (!subtransport->Current) {
            git_error_set_str(GIT_ERROR_NET, "the git command on the server was not started");
            return -1;
        }
        *out = &subtransport->Current->Base;
        return 0;
    }
    const char* program =
        service == GIT_SERVICE_UPLOADPACK_LS ? "git-upload-pack " : "git-receive-pack ";
    try {
        const std::string started = program + ShellQuoted(subtransport->Target->Path);
        auto command = subtransport->Target->Shell->Run(started);
        auto* stream = new TShellStream{};
        stream->Started = started;
        stream->Base.subtransport = base;
        stream->Base.read = StreamRead;
        stream->Base.write = StreamWrite;
        stream->Base.free = StreamFree;
        stream->Owner = subtransport;
        stream->Command = command.release();
        if (subtransport->Current) StreamFree(&subtransport->Current->Base);
        subtransport->Current = stream;
        *out = &stream->Base;
        return 0;
    } catch (const std::exception& error) {
        return Failed(error);
    }
}

int Close(git_smart_subtransport* base) {
    TShellSubtransport* subtransport = SubtransportOf(base);
    if (subtransport->Current) StreamFree(&subtransport->Current->Base);
    return 0;
}

void Free(git_smart_subtransport* base) {
    Close(base);
    delete SubtransportOf(base);
}

int MakeSubtransport(git_smart_subtransport** out, git_transport*, void* param) {
    auto* subtransport = new TShellSubtransport{};
    subtransport->Base.action = Action;
    subtransport->Base.close = Close;
    subtransport->Base.free = Free;
    subtransport->Target = static_cast<TShellTarget*>(param);
    *out = &subtransport->Base;
    return 0;
}

}  // namespace

std::string ShellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

int MakeShellTransport(git_transport** out, git_remote* owner, TShellTarget* target) {
    // A persistent connection (rpc 0): the listing and the exchange share
    // one command, as over ssh.
    git_smart_subtransport_definition definition = {MakeSubtransport, 0, target};
    return git_transport_smart(out, owner, &definition);
}
