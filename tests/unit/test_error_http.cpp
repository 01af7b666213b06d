#include <gtest/gtest.h>

#include <string>

#include "services/http.h"

// Every HTTP failure becomes one log line: the status with the message and
// reason of a JSON error body, or the first line of any other body, short.
TEST(ErrorHttp, UnaLineaPorFallo) {
    struct Caso {
        long estado;
        std::string cuerpo;
        std::string esperado;
    };
    const std::string largo(300, 'x');
    const Caso casos[] = {
        // Drive, as Google sends it: indented JSON over many lines.
        {403,
         "{\n \"error\": {\n  \"code\": 403,\n  \"message\": \"User rate limit exceeded.\",\n"
         "  \"errors\": [\n   {\n    \"message\": \"User rate limit exceeded.\",\n"
         "    \"domain\": \"usageLimits\",\n    \"reason\": \"userRateLimitExceeded\"\n   }\n  ],\n"
         "  \"status\": \"PERMISSION_DENIED\"\n }\n}\n",
         "HTTP 403: User rate limit exceeded. (userRateLimitExceeded)"},
        // Without the errors list, Google's status names the reason.
        {404, R"({"error":{"code":404,"message":"File not found: abc.","status":"NOT_FOUND"}})",
         "HTTP 404: File not found: abc. (NOT_FOUND)"},
        // Graph names it in `code`.
        {409, R"({"error":{"code":"nameAlreadyExists","message":"Name\nin use"}})",
         "HTTP 409: Name in use (nameAlreadyExists)"},
        // OAuth token endpoint.
        {400,
         R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         "HTTP 400: Token has been expired or revoked. (invalid_grant)"},
        {401, R"({"error":"invalid_client"})", "HTTP 401: (invalid_client)"},
        // Dropbox.
        {409, R"({"error_summary":"path/not_found/..","error":{".tag":"path"}})",
         "HTTP 409: path/not_found/.."},
        // Anything else: its first non-empty line, control characters out.
        {502, "\r\n<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n</html>",
         "HTTP 502: <html>"},
        {500, "Backend\terror\x1b[31m here\nsecond line", "HTTP 500: Backend error [31m here"},
        {503, "", "HTTP 503"},
        {503, "\n\n  \n", "HTTP 503"},
        // JSON without a recognisable message is shown as text.
        {418, R"({"teapot":true})", R"(HTTP 418: {"teapot":true})"},
        // Long bodies are cut, with a mark, never inside a UTF-8 sequence.
        {500, largo, "HTTP 500: " + std::string(200, 'x') + "…"},
        {500, std::string(199, 'a') + "ñandú", "HTTP 500: " + std::string(199, 'a') + "…"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.cuerpo);
        EXPECT_EQ(describir_error_http(caso.estado, caso.cuerpo), caso.esperado);
        ErrorHttp error(caso.estado, caso.cuerpo);
        EXPECT_EQ(std::string(error.what()), caso.esperado);
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        // The whole body is still there for whoever needs it.
        EXPECT_EQ(error.cuerpo(), caso.cuerpo);
        EXPECT_EQ(error.estado(), caso.estado);
    }
}
