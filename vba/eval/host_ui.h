// Dialogs of interpreted code and the requests it sends to the host window.
//
// While the core runs code for the web interface (the host UI context of
// the form-session state) MsgBox and InputBox become "ui.msgBox" and
// "ui.inputBox" requests that the host answers; HostUiCall builds the
// request, sends it through the transport of the session it is given and turns the
// answer into the value VBA code expects. Everywhere else NativeMsgBox shows
// the platform's message box through the session's dialog service, which
// raises 5 in a session that shows no dialogs (the windowless core's): no
// dialog ever opens in the core.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/variant.h"

namespace vba {

struct InterpreterSession;

// The members of the result object of the host's answer, in order, each key
// with its value as text (a string unescaped, a number or literal as
// written, null as ""); a result that is no object comes as one member
// named "result". Empty when no answer came (the core stopped waiting) or
// the answer carries an error.
using HostAnswer = std::vector<std::pair<std::u16string, std::u16string>>;

// Writes one request to the host (method, params as JSON text, the
// operation id that travels in meta) and waits for its answer.
using HostRequestSender =
    std::function<HostAnswer(std::u16string_view method, std::u16string_view params, std::u16string_view operationId)>;

// The session's transport (InterpreterSession::hostSender) sends the
// requests; the core gives its session one for each run. Without one
// HostUiCall raises.

// kind (trimmed, any case): "ui.msgBox" (text1 the prompt, text2 the title,
// number the buttons; gives the Long button code 1, 2, 6 or 7),
// "ui.inputBox" (text1 prompt, text2 title, text3 the default; gives the
// entered text, "" when cancelled), "ui.openForm" and "ui.openReport"
// (text1 the name, text2 the where condition, number the view),
// "ui.openQuery" and "ui.openTable" (text1 the name, number the view): these
// four give True. An empty title is sent as "Quorindale". Another kind gives
// Empty and sends nothing. Without a transport it raises 5.
rt::Variant HostUiCall(const InterpreterSession& session, std::u16string_view kind, std::u16string_view text1,
                       std::u16string_view text2, int32_t number, std::u16string_view operationId,
                       std::u16string_view text3);

// The platform's message box (its button code), through the session's
// dialog service (InterpreterSession::dialogs; none raises 5).
int32_t NativeMsgBox(const InterpreterSession& session, std::u16string_view prompt, int32_t buttons,
                     std::u16string_view title);

// The message box of interpreted code: the host's ("ui.msgBox") while the
// core runs code for it, else the platform's; its button code.
int32_t ShowMsgBox(const InterpreterSession& session, std::u16string_view prompt, int32_t buttons,
                   std::u16string_view title);

}  // namespace vba
