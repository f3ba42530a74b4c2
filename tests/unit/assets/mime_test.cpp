/*
 * Drives shell::mime_type_for(content, p) with tables of cases. The first test shows content
 * signatures for images, icons, fonts, audio, HTML, XML and "#!" scripts winning over the suffix
 * of p, except that a ".svg" p skips sniffing. The second test shows the fallback when no
 * signature matches. There the type is chosen by the exact text after the last "." of p, and
 * text/html covers anything unrecognized. Each failure prints p, and in the first test the content
 * too, so the failing row can be told apart.
 */
#include "shell/assets/mime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// One row: the content to sniff, the path p whose suffix is the fallback, and the expected type.
struct MimeCase {
  std::string content;
  std::string p;
  std::string type;
};

TEST(Mime, SniffsSignaturesBeforeTheSuffix) {
  // Rows with embedded NUL bytes use the "s" literal suffix, because a plain literal would be cut
  // at its first NUL when turned into std::string.
  const MimeCase cases[] = {
      {"\x89PNG\r\n\x1a\n"s, "apple-icon.png", "image/png"},
      {"\x89PNG\r\n\x1a\n"s, "romania/opengraph-image", "image/png"},
      {"\x00\x00\x01\x00\x01\x00"s, "favicon.ico", "image/vnd.microsoft.icon"},
      {"\x00\x01\x00\x00\x00\x0a"s, "fonts/Poppins-Regular.ttf", "application/font-sfnt"},
      {"ID3\x03\x00"s, "sounds/moneysound.mp3", "audio/mpeg"},
      {"\xFF\xFB\x90\x64"s, "clip.mp3", "audio/mpeg"},
      {"GIF89a....", "x.txt", "image/gif"},
      {"\xFF\xD8\xFF\xE0"s, "photo", "image/jpeg"},
      // HTML: whitespace first, any letter case, then a space or ">".
      {"<!DOCTYPE html><html>", "index.html", "text/html"},
      {" \t\r\n\x0c<!doctype HTML>", "x.txt", "text/html"},
      {"<html lang=\"ro\">", "a.js", "text/html"},
      {"<head>", "a.js", "text/html"},
      {"<script>x</script>", "a.js", "text/html"},
      {"<IFRAME src=x>", "a.js", "text/html"},
      {"<h1>Title</h1>", "a.txt", "text/html"},
      {"<div class=a>", "a.css", "text/html"},
      {"<font>", "a.js", "text/html"},
      {"<table>", "a.js", "text/html"},
      {"<a href=x>", "a.js", "text/html"},
      {"<style>", "a.js", "text/html"},
      {"<title>", "a.js", "text/html"},
      {"<b>", "a.js", "text/html"},
      {"<body>", "a.js", "text/html"},
      {"<br>", "a.js", "text/html"},
      {"<p>", "a.js", "text/html"},
      {"<!-- c -->", "a.js", "text/html"},
      {"<p", "a.js", "text/javascript"},         // no terminating byte
      {"<pre>", "a.js", "text/javascript"},      // "<P" followed by "r"
      {"<!--x", "a.js", "text/javascript"},
      {"<divx>", "a.txt", "text/plain"},
      {"<svg xmlns=\"\">", "logo.svg", "image/svg+xml"},
      // XML: whitespace, then an optional byte-order mark.
      {"<?xml version=\"1.0\"?><urlset/>", "sitemap.xml", "text/xml"},
      {"  <?XML version=\"1.0\"?>", "data", "text/xml"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?>"s, "a.txt", "text/xml"},
      {"\xFE\xFF<?xml"s, "a.txt", "text/xml"},
      {"\xFF\xFE<?xml"s, "a.txt", "text/xml"},
      {"<?xm", "a.txt", "text/plain"},
      // ".svg" skips sniffing entirely.
      {"<?xml version=\"1.0\"?><svg/>", "icon.svg", "image/svg+xml"},
      {"<html>", "icon.svg", "image/svg+xml"},
      {"\x89PNG"s, "icon.svg", "image/svg+xml"},
      // "#!" needs at least three bytes.
      {"#!/bin/sh\n", "run", "text/x-shellscript"},
      {"#!x", "a.js", "text/x-shellscript"},
      {"#!", "a.js", "text/javascript"},
  };
  // Content goes first and p second, matching mime_type_for's parameter order.
  for (const auto& c : cases) EXPECT_EQ(shell::mime_type_for(c.content, c.p), c.type) << c.p << " " << c.content;
}

TEST(Mime, FallsBackToTheExactSuffixOfP) {
  // The content "x" matches no signature, so only p decides. "a.JS" shows the comparison is
  // case-sensitive, "js" with no dot is its own suffix, and "v1.2/file" has the unknown suffix
  // "2/file".
  const MimeCase cases[] = {
      {"x", "a.js", "text/javascript"},        {"x", "a.mjs", "text/javascript"},
      {"x", "a.css", "text/css"},              {"x", "a.less", "text/css"},
      {"x", "a.sass", "text/css"},             {"x", "a.styl", "text/css"},
      {"x", "a.csv", "text/csv"},              {"x", "a.html", "text/html"},
      {"x", "a.ico", "image/vnd.microsoft.icon"},
      {"{}", "a.json", "application/json"},    {"{}", "a.jsonld", "application/ld+json"},
      {"x", "a.mp4", "video/mp4"},             {"x", "a.bin", "application/octet-stream"},
      {"x", "a.rtf", "application/rtf"},       {"x", "a.svg", "image/svg+xml"},
      {"x", "start/index.txt", "text/plain"},  {"", "robots.txt", "text/plain"},
      {"x", "a.JS", "text/html"},              // compared exactly, case included
      {"x", "a.map", "text/html"},
      {"x", "a.", "text/html"},
      {"x", "index", "text/html"},             // no "." at all
      {"x", "js", "text/javascript"},          // the whole of p is its suffix
      {"x", "v1.2/file", "text/html"},         // the text after the last "."
      {"7b2270", ".well-known/apple-developer-merchantid-domain-association", "text/html"},
      {"", "", "text/html"},
  };
  // Any suffix outside the known list, including an empty one, falls back to text/html.
  for (const auto& c : cases) EXPECT_EQ(shell::mime_type_for(c.content, c.p), c.type) << c.p;
}

}  // namespace
