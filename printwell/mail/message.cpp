// The e-mail message: the address check and the message itself, built with
// GMime; and the library's entry, which gives the engine its table of
// functions. The transports are in smtp.cpp, outbox.cpp and sendmail.cpp.
#include <fmt/format.h>
#include <gmime/gmime.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>

#include "platform/host_name.h"
#include "printwell/errors.h"
#include "printwell/mail/delivery.h"
#include "printwell/output_libraries.h"

namespace printwell::mail {
namespace {

// Owning handles for GMime's objects and glib's strings.
struct GObjectUnref {
    // Drops one reference only: an object that a GMime container also holds lives on until that
    // container goes. unique_ptr skips the deleter for a null handle.
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// CheckAddress and ComposeMessage each call this first, since either may be the first use of the
// library; call_once also covers calls from several threads.
void InitialiseGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

}  // namespace

// Raise has to throw: this function is declared [[noreturn]], and callers have no code for a
// return.
void MailFailed(const std::string& what, std::int32_t number) { Raise(number, what); }

// Runs from cheap text checks to GMime's parser, then tests the bare address it extracted. Each
// refusal throws, so a later check can rely on the earlier ones.
std::string CheckAddress(const std::string& text, const char* role, const std::string& within) {
    InitialiseGMime();
    auto refuse = [&](const char* why) {
        Raise(errors::kBadEmailAddress,
              fmt::format("The {} e-mail address \"{}\"{} {}; nothing was sent. Correct the address.", role,
                          text, within.empty() ? "" : fmt::format(" (in \"{}\")", within), why));
    };
    if (text.find_first_not_of(" \t") == std::string::npos) refuse("is empty");
    // The unsigned char keeps UTF-8 bytes of 0x80 and above from counting as negative, and so as
    // control characters. A NUL is refused here too, before c_str() could cut the text short at
    // it.
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        refuse("contains control characters");
    GObjectPtr<InternetAddressList> list(internet_address_list_parse(nullptr, text.c_str()));
    if (!list || internet_address_list_length(list.get()) != 1) refuse("is not one address");
    // Borrowed from the list, so it gets no owning handle.
    InternetAddress* address = internet_address_list_get_address(list.get(), 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address)) refuse("is a group, not one address");
    const char* addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    const std::string mailbox = addr ? addr : "";
    const auto at = mailbox.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == mailbox.size() ||
        mailbox.find('@', at + 1) != std::string::npos ||
        mailbox.find_first_of(" \t<>\"") != std::string::npos)
        refuse("is not a valid address");
    return mailbox;
}

// Builds headers, then the text and PDF parts, and serialises the whole tree at the end. GMime
// takes its own references as parts are attached, so the handles here may all release theirs on
// return.
std::string ComposeMessage(const Mail& mail, bool crlf) {
    InitialiseGMime();
    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    GObjectPtr<InternetAddressList> from(internet_address_list_parse(nullptr, mail.from.c_str()));
    if (from) internet_address_list_append(g_mime_message_get_from(message.get()), from.get());
    for (const std::string& to : mail.to)
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.c_str());
    // A line break in the subject would start a header of its own.
    std::string subject = mail.subject;
    // Replaced one for one: a CR LF pair becomes two spaces.
    std::replace_if(
        subject.begin(), subject.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }, ' ');
    g_mime_message_set_subject(message.get(), subject.c_str(), "utf-8");
    std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> now(g_date_time_new_now_local(),
                                                                 &g_date_time_unref);
    g_mime_message_set_date(message.get(), now.get());
    std::random_device random;
    const std::string id =
        fmt::format("printwell.{:x}.{:x}@{}", std::time(nullptr), random(), tallyleaf::platform::HostName());
    g_mime_message_set_message_id(message.get(), id.c_str());

    GObjectPtr<GMimeMultipart> parts(g_mime_multipart_new_with_subtype("mixed"));
    // The text as the UTF-8 it is (g_mime_text_part_set_text would recode
    // it into the narrowest charset), in a 7-bit transfer encoding.
    GObjectPtr<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    GObjectPtr<GMimeStream> bodyStream(g_mime_stream_mem_new_with_buffer(mail.body.data(), mail.body.size()));
    GObjectPtr<GMimeDataWrapper> bodyContent(
        g_mime_data_wrapper_new_with_stream(bodyStream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(GMIME_PART(body.get()), bodyContent.get());
    g_mime_text_part_set_charset(body.get(), "utf-8");
    // Must follow the content, which GMime scans to choose: accented letters, for example, need
    // quoted-printable or base64.
    g_mime_part_set_content_encoding(
        GMIME_PART(body.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_multipart_add(parts.get(), GMIME_OBJECT(body.get()));

    GObjectPtr<GMimePart> attachment(g_mime_part_new_with_type("application", "pdf"));
    g_mime_part_set_filename(attachment.get(), mail.attachmentName.c_str());
    GObjectPtr<GMimeStream> stream(
        g_mime_stream_mem_new_with_buffer(mail.attachment.data(), mail.attachment.size()));
    GObjectPtr<GMimeDataWrapper> content(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(attachment.get(), content.get());
    // Base64 also keeps the PDF's NUL bytes out of the serialised text, which is read back below
    // as a C string.
    g_mime_part_set_content_encoding(attachment.get(), GMIME_CONTENT_ENCODING_BASE64);
    g_mime_multipart_add(parts.get(), GMIME_OBJECT(attachment.get()));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(parts.get()));

    std::unique_ptr<GMimeFormatOptions, decltype(&g_mime_format_options_free)> format(
        g_mime_format_options_new(), &g_mime_format_options_free);
    // SMTP and the outbox ask for CRLF, sendmail for LF.
    g_mime_format_options_set_newline_format(format.get(),
                                             crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    GCharPtr text(g_mime_object_to_string(GMIME_OBJECT(message.get()), format.get()));
    // A failed serialisation gives an empty string, not an exception.
    return text ? std::string(text.get()) : std::string();
}

}  // namespace printwell::mail

// C linkage keeps the symbol's name unmangled, so it can be looked up by name in the loaded
// library.
extern "C" __attribute__((visibility("default"))) const printwell::MailFunctions* PrintwellMailFunctions() {
    using namespace printwell::mail;
    // Filled by position: the order must match the fields of MailFunctions. The table is static,
    // so callers must not free it.
    static const printwell::MailFunctions functions{&CheckAddress, &ComposeMessage, &SendBySmtp,
                                                    &WriteToOutbox, &SendBySendmail};
    return &functions;
}
