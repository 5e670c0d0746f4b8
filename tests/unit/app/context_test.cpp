/*
 * Checks what the application is started with: the content security policy text, version parsing
 * and the finished build context. Six hosts become a list of directives through policy_directives,
 * serialize_policy joins that list into one string, and page_policy adds the script digests a
 * given page needs. The context test closes the circle by rebuilding the same policy from the
 * build settings and comparing it with the one the context carries. Texts are compared whole, so a
 * change of order, spacing or punctuation fails as surely as a changed source.
 */
#include "app/context.h"

#include <gtest/gtest.h>

#include "app/permissions.h"
#include "build_settings.h"

namespace tbn::app {
namespace {

// The hosts a default build names.
PolicyHosts public_hosts() {
  // PolicyHosts is filled by position, so the order matters: the first host goes to style-src and
  // connect-src, the second to font-src, the other four to connect-src only.
  return {"https://fonts.googleapis.com", "https://fonts.gstatic.com",       "https://tiles.openfreemap.org",
          "https://tiles.versatiles.org", "https://server.arcgisonline.com", "https://s3.amazonaws.com"};
}

TEST(Policy, ExactTextForThePublicHosts) {
  const std::string expected =
      "default-src 'self'; "
      "script-src 'self' 'wasm-unsafe-eval'; "
      "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
      "font-src 'self' data: https://fonts.gstatic.com; "
      "img-src 'self' data: blob: https: shot://localhost; "
      "connect-src 'self' ipc: ipc://localhost shot://localhost https://tiles.openfreemap.org "
      "https://tiles.versatiles.org https://server.arcgisonline.com "
      "https://s3.amazonaws.com/elevation-tiles-prod/ "
      "https://fonts.googleapis.com; "
      "worker-src 'self' blob:; "
      "child-src blob:; "
      "object-src 'none'; "
      "base-uri 'self'; "
      "form-action 'none'";
  auto text = serialize_policy(policy_directives(public_hosts()));
  EXPECT_EQ(text, expected);
  // A length that moves while the text still matches is impossible, so a deliberate policy change
  // has to update both the literal and this number.
  EXPECT_EQ(text.size(), 543u);
}

// Six different ports make a swapped pair of hosts visible. Port 1001 must turn up twice, in
// style-src and as the last source of connect-src, and only 1006 gets the elevation-tiles-prod
// path appended.
TEST(Policy, EveryHostSettingLandsInItsPlace) {
  PolicyHosts hosts{"http://127.0.0.1:1001", "http://127.0.0.1:1002", "http://127.0.0.1:1003",
                    "http://127.0.0.1:1004", "http://127.0.0.1:1005", "http://127.0.0.1:1006"};
  auto directives = policy_directives(hosts);
  std::vector<std::string> names;
  for (const auto& d : directives) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "font-src", "img-src",
                                             "connect-src", "worker-src", "child-src", "object-src",
                                             "base-uri", "form-action"}));
  EXPECT_EQ(directives[2].sources,
            (std::vector<std::string>{"'self'", "'unsafe-inline'", "http://127.0.0.1:1001"}));
  EXPECT_EQ(directives[3].sources, (std::vector<std::string>{"'self'", "data:", "http://127.0.0.1:1002"}));
  EXPECT_EQ(
      directives[5].sources,
      (std::vector<std::string>{"'self'", "ipc:", "ipc://localhost", "shot://localhost",
                                "http://127.0.0.1:1003", "http://127.0.0.1:1004", "http://127.0.0.1:1005",
                                "http://127.0.0.1:1006/elevation-tiles-prod/", "http://127.0.0.1:1001"}));
  // A directive without sources is written as its bare name, with no trailing space, and the
  // separator stands between directives but not after the last.
  EXPECT_EQ(serialize_policy({{"a", {"x", "y"}}, {"b", {}}}), "a x y; b");
}

TEST(Policy, PageGetsTheScriptDigestsInScriptSrcOnly) {
  // These two digests belong to every page, while the panel digest is tied to /panel.html; the
  // page without digests of its own must therefore get two and the panel three.
  const std::string_view scripts[] = {"'sha256-AAA='", "'sha256-BBB='"};
  const std::string_view panel[] = {"'sha256-MAP='"};
  const platform::PageScripts pages[] = {{"/index.html", {}}, {"/panel.html", panel}};
  platform::AssetTable table({{}, scripts, pages, "x"});
  auto directives = policy_directives(public_hosts());
  auto base = serialize_policy(directives);
  const std::string script_src = "script-src 'self' 'wasm-unsafe-eval'";

  auto index = page_policy(directives, table, "/index.html");
  auto with_scripts = script_src + " 'sha256-AAA=' 'sha256-BBB='";
  // The expected text is the base policy with only the script-src part exchanged, so a digest
  // slipping into another directive fails too. The edit works on a copy because base is needed
  // again for the panel.
  EXPECT_EQ(index, std::string(base).replace(base.find(script_src), script_src.size(), with_scripts));
  auto with_map = with_scripts + " 'sha256-MAP='";
  EXPECT_EQ(page_policy(directives, table, "/panel.html"),
            std::string(base).replace(base.find(script_src), script_src.size(), with_map));
  // Browsers ignore 'unsafe-inline' in a directive that also lists a hash, so digests in style-src
  // would switch inline styles off. The size is asserted first because the next line indexes the
  // list.
  ASSERT_EQ(policy_kept_as_written.size(), 1u);
  EXPECT_EQ(policy_kept_as_written[0], "style-src");
}

TEST(Version, Parse) {
  auto v = parse_version("0.5.1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 0u);
  EXPECT_EQ(v->minor, 5u);
  EXPECT_EQ(v->patch, 1u);
  // The hyphen opens the pre-release and the plus sign opens the build part; neither mark is kept
  // in the stored text.
  auto pre = parse_version("1.20.3-beta.1+7");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->minor, 20u);
  EXPECT_EQ(pre->pre_release, "beta.1");
  EXPECT_EQ(pre->build, "7");
  // Exactly three numbers are required, without leading zeros or signs, and a hyphen or plus with
  // nothing after it is refused rather than read as an empty suffix.
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "-1.2.3", "1..3"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

TEST(Context, IdentityWindowIconsAndUpdater) {
  auto c = build_context();
  EXPECT_EQ(c.identity.product_name, "TailBeacon");
  EXPECT_EQ(c.identity.version, build::version);
  EXPECT_EQ(c.identity.identifier, build::app_id);
  EXPECT_EQ(c.identity.module_name, "tailbeacon");
  EXPECT_EQ(c.identity.frontend_dir, "../src");
  EXPECT_TRUE(c.identity.authors.empty());

  const auto& w = c.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tailbeacon");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280.0, 820.0));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900.0, 600.0));
  // Joined with ||, this passes only if both maxima are unset. The flags below work the same way:
  // the || group demands that each is off, the && group that each is on.
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_TRUE(w.centered && w.kept_on_screen && w.created_at_start);
  EXPECT_EQ(std::make_pair(w.screen_margin_x, w.screen_margin_y), std::make_pair(64, 64));
  EXPECT_FALSE(w.decorations || w.transparent || w.fullscreen || w.maximized || w.zoom_keys || w.incognito);
  EXPECT_TRUE(w.file_drops && w.shadow && w.visible && w.focused);
  EXPECT_EQ(w.theme, WindowTheme::dark);
  EXPECT_EQ(w.background, "#141218");

  EXPECT_EQ(c.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  // Both sides are dumped from ordered JSON, so key order counts while the line breaks in the
  // literal do not.
  EXPECT_EQ(c.plugins.dump(),
            nlohmann::ordered_json::parse(R"({"updater": {"endpoints": [")" + std::string(build::site_url) +
                                          R"(/api/update"], "pubkey": ")" + build::updater_pubkey +
                                          R"(", "requireSignedVersion": true,
                                                               "windows": {"installMode": "passive"}}})")
                .dump());
  std::string_view key = build::updater_pubkey;
  // Padded base64 comes in groups of four characters, and 152 is 38 such groups; the next check
  // admits only that alphabet.
  EXPECT_EQ(key.size(), 152u);
  EXPECT_EQ(key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string_view::npos);

  EXPECT_TRUE(c.global_script_interface);
  // Hosts come from the build settings here, not from public_hosts, so the check also holds for a
  // build that names other hosts.
  EXPECT_EQ(c.csp, serialize_policy(policy_directives(PolicyHosts::from_build_settings())));
  // Addresses are compared: the context must point at the one embedded table and at the real
  // permission function, not at equal copies.
  EXPECT_EQ(c.assets, &platform::AssetTable::embedded());
  EXPECT_EQ(c.allowed, &allowed);
}

}  // namespace
}  // namespace tbn::app
