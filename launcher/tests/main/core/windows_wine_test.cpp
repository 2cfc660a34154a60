// The Windows executable and the Windows side of the platform layer, run under Wine on this machine:
// updates against nginx, a real swap of a running .exe, the game through cmd.exe, the drive scan over a
// Wine drive letter, the shortcut step with PowerShell missing, idle or working, the window class's icon,
// and the window photographing itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "support/authority.h"
#include "support/server.h"
#include "support/signed.h"
#include "support/xvfb.h"

namespace {

const std::filesystem::path windows_build = DUSKHARBOR_WINDOWS_BUILD;

std::filesystem::path exe(const std::string& relative) { return windows_build / relative; }

// A path as Windows programs under Wine see it: drive Z: is the host's root.
std::string win(const std::filesystem::path& path) {
  std::string out = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string quote(const std::string& word) { return "'" + word + "'"; }

class Windows : public ::testing::Test {
 protected:
  static inline std::filesystem::path prefix;

  static void SetUpTestSuite() {
    if (windows_build.empty() || !std::filesystem::exists(exe("launcher/Duskharbor.exe"))) return;
    // One prefix for the whole run, kept in the build folder so later runs start warm.
    prefix = windows_build / "wine-prefix";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    // No sound drivers: the launcher's audio output then stays closed, as on a machine without a device.
    setenv("WINEDLLOVERRIDES", "winealsa.drv,winepulse.drv,wineoss.drv=d", 1);
    // wineboot returns before the new prefix is complete; wineserver -w waits until it is.
    if (!std::filesystem::exists(prefix / "system.reg")) std::system("wineboot -i >/dev/null 2>&1; wineserver -w");
    // Wine brings a stand-in PowerShell that does nothing and says it succeeded; it is put aside, and
    // only the shortcut test brings it back.
    std::error_code ignored;
    if (std::filesystem::exists(powershell()))
      std::filesystem::rename(powershell(), prefix / "powershell-stand-in.exe", ignored);
  }

  static std::filesystem::path powershell() {
    return prefix / "drive_c/windows/system32/WindowsPowerShell/v1.0/powershell.exe";
  }

  void SetUp() override {
    if (prefix.empty())
      GTEST_SKIP() << "no Windows build at '" << windows_build.string() << "' (./duskharbor test makes one)";
  }
  // Wine's server and its desktop outlive the test's programs by a few seconds, still tied to this test's
  // display, which ends with the test: the next test must not start its programs in that session.
  void TearDown() override {
    if (!prefix.empty()) std::system("wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1");
  }

  // Runs a Windows program under Wine; its standard output.
  std::string wine(const std::filesystem::path& program, const std::string& arguments,
                   const std::string& environment = "") {
    // Bounded, so a Wine that hangs fails this run (or lets a retry start) instead of the whole test.
    std::string command =
        environment + " timeout -k 5 90 wine " + quote(program.string()) + " " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    status_ = WEXITSTATUS(pclose(pipe));
    std::erase(output, '\r');
    return output;
  }
  int status_ = -1;
};

}  // namespace

TEST_F(Windows, UpdateRunAgainstNginx) {
  TempFolder root, dir;
  put_file(root / "Data/My Patch+1.MPQ", std::string(200000, 'p'));
  put_file(root / "Play.bat", "@exit /b 0\r\n");
  put_file(root / "gone.txt", "old");
  publish(root.path());
  Nginx server(root.path());
  auto probes = exe("launcher/tests/windows/probes.exe");
  EXPECT_EQ(wine(probes, "sync " + quote(win(dir.path())) + " " + server.url()), "ok\n");
  EXPECT_EQ(get_file(dir / "Data/My Patch+1.MPQ"), std::string(200000, 'p'));
  EXPECT_EQ(get_file(dir / ".manifest.local"), get_file(root / "manifest.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/My Patch+1.MPQ.part"));
  // The written files are recorded under the session's name (a volatile registry key) until flushed.
  std::string record = get_file(dir / ".manifest.unflushed");
  EXPECT_TRUE(record.starts_with("session ") && record.size() > 12 && !record.starts_with("session \n")) << record;
  EXPECT_TRUE(record.find("\nData/My Patch+1.MPQ\n") != std::string::npos) << record;

  std::filesystem::remove(root / "gone.txt");
  publish(root.path());
  EXPECT_EQ(wine(probes, "sync " + quote(win(dir.path())) + " " + server.url()), "ok\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".manifest.unflushed")) << "the next run settles the record";
  // A damaged record of this session: lines that are no UTF-8 are passed over, the rest is settled.
  std::string session = record.substr(0, record.find('\n') + 1);
  put_file(dir / ".manifest.unflushed", session + "\xFF\nData/My Patch+1.MPQ\nData/\xC3\n\xED\xA0\x80\n");
  EXPECT_EQ(wine(probes, "sync " + quote(win(dir.path())) + " " + server.url()), "ok\n");
  EXPECT_FALSE(std::filesystem::exists(dir / ".manifest.unflushed")) << "a damaged record is settled too";
  EXPECT_EQ(wine(probes, "sync " + quote(win(dir.path())) + " http://127.0.0.1:" + std::to_string(closed_port()) + "/"),
            "manifest.txt: io: Connection refused\n");
}

TEST_F(Windows, RunningExecutableSwapsItselfAndRestarts) {
  TempFolder root, dir, game;
  // The running launcher is a stand-in without a window; the server lists another program under its
  // name, which the restart then runs with the same arguments: it starts a game that leaves a mark.
  std::string running = get_file(exe("launcher/tests/windows/self_update_probe.exe"));
  std::string listed = get_file(exe("launcher/tests/windows/probes.exe"));
  put_file(dir / "Duskharbor.exe", running);
  put_file(root / "Duskharbor.exe", listed);
  put_file(game / "Play.bat", "@echo restarted> mark.txt\r\n");
  publish(root.path());
  Nginx server(root.path());

  wine(dir / "Duskharbor.exe", "game " + quote(win(game.path())),
       "DUSKHARBOR_DIR=" + quote(win(dir.path())) + " DUSKHARBOR_URL=" + server.url());
  EXPECT_EQ(status_, 0);
  for (int i = 0; i < 500 && !std::filesystem::exists(game / "mark.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(get_file(game / "mark.txt"), "restarted\r\n");
  EXPECT_EQ(get_file(dir / "Duskharbor.exe"), listed);
  EXPECT_EQ(get_file(dir / "Duskharbor.exe.old"), running);
  EXPECT_FALSE(std::filesystem::exists(dir / "Duskharbor.exe.new"));
  EXPECT_EQ(get_file(dir / ".manifest.local"),
            sha256_hex(listed) + "\t" + std::to_string(listed.size()) + "\tDuskharbor.exe\n");
}

TEST_F(Windows, GameThroughTheCommandInterpreter) {
  TempFolder base;
  auto probes = exe("launcher/tests/windows/probes.exe");
  for (std::string name : {"plain", "odd a&b ^c %PATH% (d) !x!"}) {
    auto folder = base / name;
    put_file(folder / "Play.bat", "@echo [%DUSKHARBOR_LAUNCHER%]> seen.txt\r\n@cd >> seen.txt\r\n@exit /b 0\r\n");
    EXPECT_EQ(wine(probes, "game " + quote(win(folder))), "exit 0\n") << name;
    EXPECT_EQ(get_file(folder / "seen.txt"), "[1]\r\n" + win(folder) + "\r\n") << name;
  }
  put_file(base / "fails/Play.bat", "@exit /b 1\r\n");
  EXPECT_EQ(wine(probes, "game " + quote(win(base / "fails"))), "exit 1\n");
  EXPECT_TRUE(wine(probes, "game " + quote(win(base / "missing")))
                  .starts_with("error: " + win(base / "missing/Play.bat") + ": "));
}

TEST_F(Windows, ScanFindsDataOnAWineDriveLetter) {
  TempFolder drive;
  put_file(drive / "Games/World of Warcraft/Data/common.MPQ", "mpq");
  put_file(drive / "a/b/c/d/Data/common.MPQ", "too deep");
  put_file(drive / "$Recycle.Bin/Data/common.MPQ", "skipped");
  // Only drives C: and M: for this scan: the host's root (Z:) holds whatever this machine has.
  auto devices = prefix / "dosdevices";
  std::filesystem::create_directory_symlink(drive.path(), devices / "m:");
  auto host_root = std::filesystem::read_symlink(devices / "z:");
  std::filesystem::remove(devices / "z:");
  std::filesystem::copy_file(exe("launcher/tests/windows/probes.exe"), prefix / "drive_c/probes.exe",
                             std::filesystem::copy_options::overwrite_existing);
  std::string found = wine(prefix / "drive_c/probes.exe", "scan");
  std::filesystem::create_directory_symlink(host_root, devices / "z:");
  std::filesystem::remove(devices / "m:");
  EXPECT_EQ(found, "M:\\Games\\World of Warcraft\\Data\n");
}

TEST_F(Windows, ShortcutMarkedOnlyWhenTheShortcutIsMade) {
  TempFolder dir;
  auto probes = exe("launcher/tests/windows/probes.exe");
  auto shortcut = [&] { return wine(probes, "shortcut " + quote(win(dir.path()))); };
  // No PowerShell at all.
  EXPECT_EQ(shortcut(), "marker absent\n");
  EXPECT_EQ(status_, 0);
  // Wine's own PowerShell ends with 0 and makes no shortcut: still no marker, so a later run tries again.
  ASSERT_TRUE(std::filesystem::exists(prefix / "powershell-stand-in.exe"));
  std::filesystem::copy_file(prefix / "powershell-stand-in.exe", powershell());
  EXPECT_EQ(shortcut(), "marker absent\n");
  std::filesystem::remove(powershell());
  // A PowerShell that makes "Duskharbor.lnk" on the desktop: now the step is marked done.
  std::filesystem::copy_file(probes, powershell());
  EXPECT_EQ(shortcut(), "marker present\n");
  std::filesystem::remove(powershell());
  std::vector<std::filesystem::path> made;
  std::error_code error;
  for (const auto& user : std::filesystem::directory_iterator(prefix / "drive_c/users", error))
    if (std::filesystem::exists(user.path() / "Desktop/Duskharbor.lnk", error)) made.push_back(user.path());
  ASSERT_EQ(made.size(), 1u);
  auto link = made[0] / "Desktop/Duskharbor.lnk";
  // The script arrived whole, as one argument.
  EXPECT_TRUE(get_file(link).ends_with("$s.TargetPath='" + win(dir.path()) + "\\Duskharbor.exe';$s.WorkingDirectory='" +
                                       win(dir.path()) + "';$s.Save()"))
      << get_file(link);
  std::filesystem::remove(link);
}

// GLFW gives its window class the icon resource named "GLFW_ICON" and falls back to the generic one
// without it; the taskbar and Alt-Tab then show the class's icon.
TEST_F(Windows, ExecutableCarriesTheWindowClassIconAtEverySize) {
  std::string icon =
      wine(exe("launcher/tests/windows/probes.exe"), "icon " + quote(win(exe("launcher/Duskharbor.exe"))));
  EXPECT_EQ(icon,
            "GLFW_ICON 16 24 32 48 256\n"
            "loaded 16x16 24x24 32x32 48x48 256x256\n"
            "class icon 32x32\n");
}

// The taskbar calls are harmless where the taskbar does not take them, as under Wine: every state and
// the flash go through without an error. The window is watched for its button being made (a restarted
// system shell makes it anew, bare), without losing its own procedure.
TEST_F(Windows, TaskbarCallsAreHarmless) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  std::string output = wine(exe("launcher/tests/windows/probes.exe"), "taskbar", "DISPLAY=" + x.display());
  // Each word that a button was made counts once, however often the window is watched.
  EXPECT_TRUE(output.starts_with("buttons made 2, title answered\ntaskbar: ")) << output;
  EXPECT_TRUE(output.ends_with("\nok\n")) << output;
}

TEST_F(Windows, WindowPhotographsItselfLikeTheNativeBuild) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder dir, out;
  put_file(dir / "wow/Data/common.MPQ", "mpq");
  std::string closed = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  auto environment = [&](const std::string& data, const std::string& shot, const std::string& folder) {
    return "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(folder) + " DUSKHARBOR_URL=" + closed +
           " DUSKHARBOR_SCREENSHOT=" + quote(shot) + " WINEPREFIX=" + quote((dir / "no-wine").string()) + data;
  };
  // The same recorded data folder text for both, so the screens match.
  put_file(dir / "wowdata.txt", "C:\\Games\\World of Warcraft\\Data");
  auto native = launch(DUSKHARBOR_BINARY, environment("", (out / "native.png").string(), dir.path().string()));
  EXPECT_EQ(native.status, 0);
  std::string windows;
  for (int attempt = 0; attempt < 2 && !std::filesystem::exists(out / "windows.png"); ++attempt)
    windows =
        wine(exe("launcher/Duskharbor.exe"), "",
             environment("", win(out / "windows.png"), win(dir.path())) + " WINEPREFIX=" + quote(prefix.string()));
  auto a = load_picture(out / "native.png");
  auto b = load_picture(out / "windows.png");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->width, 1152u);
  ASSERT_EQ(b->height, 768u);
  double difference = 0;
  for (std::size_t i = 0; i < a->rgba.size(); ++i) difference += std::abs(int(a->rgba[i]) - int(b->rgba[i]));
  difference /= a->rgba.size();
  // Only the error message differs (the systems word a refused connection differently).
  EXPECT_LT(difference, 2.0);
}

// https through Schannel: the test authority is the system's only trusted one (Wine reads the host's
// bundle), and a redirect down to plain http is refused.
TEST_F(Windows, HttpsThroughTheSystemsTls) {
  if (!TestAuthority::possible()) GTEST_SKIP() << "needs root for a mount namespace";
  TestAuthority authority;
  TempFolder root, dir;
  std::string content(100000, 'a');
  put_file(root / "Data/a.MPQ", content);
  publish(root.path());
  setenv("DUSKHARBOR_TLS", authority.tls().c_str(), 1);
  Nginx server(root.path());
  unsetenv("DUSKHARBOR_TLS");
  std::string https = "https://" + server.url().substr(7);
  auto sync = [&](const std::string& url) {
    auto probes = exe("launcher/tests/windows/probes.exe");
    auto [output, status] = shell(authority.trusted("wine " + quote(probes.string()) + " sync " +
                                                    quote(win(dir.path())) + " " + url + " 2>/dev/null"));
    // The Wine server started inside the namespace outlives the probe and would serve the next test
    // from there; it ends before the namespace is left behind.
    std::system("wineserver -w");
    std::erase(output, '\r');
    return output;
  };
  EXPECT_EQ(sync(https), "ok\n");
  EXPECT_TRUE(get_file(dir / "Data/a.MPQ") == content);
  EXPECT_EQ(sync(https + "to-plain/"), "manifest.txt: redirect from https to plain http refused\n");
}

// The launcher with the test keys under Wine: a signed list is applied, one changed behind its signature
// ends Failed with the install folder untouched.
TEST_F(Windows, SignedListInTheWindow) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder root, dir, out;
  put_file(dir / "wow/Data/common.MPQ", "mpq");
  put_file(dir / "wowdata.txt", win(dir / "wow/Data"));
  publish_signed(root.path(), "@echo one\r\n");
  Nginx server(root.path());
  auto shoot = [&](const std::string& name) {
    auto file = out / (name + ".png");
    for (int attempt = 0; attempt < 2 && !std::filesystem::exists(file); ++attempt)
      wine(exe("launcher/tests/windows/duskharbor-signed.exe"), "",
           "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(win(dir.path())) + " DUSKHARBOR_URL=" + server.url() +
               " DUSKHARBOR_SCREENSHOT=" + quote(win(file)));
    auto picture = load_picture(file);
    EXPECT_TRUE(picture) << name;
    return picture.value_or(Picture{1152, 768, std::vector<unsigned char>(1152 * 768 * 4)});
  };
  auto brightness = [](const Picture& picture, int x, int y) {
    const unsigned char* p = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
    return p[0] + p[1] + p[2];
  };
  Picture ready = shoot("ready");
  EXPECT_EQ(get_file(dir / "Play.bat"), "@echo one\r\n");
  EXPECT_GT(brightness(ready, 792, 646), 400);
  tamper(root.path());
  auto before = snapshot(dir.path());
  Picture refused = shoot("refused");
  EXPECT_LT(brightness(refused, 460, 646), 90);
  EXPECT_EQ(snapshot(dir.path()), before);
  // The refusal's words are the native build's: its status line, drawn by the native launcher with the
  // same keys against the same tampered list, matches.
  TempFolder native_dir;
  put_file(native_dir / "wowdata.txt", win(dir / "wow/Data"));
  auto native =
      launch(DUSKHARBOR_SIGNED_BINARY,
             "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(native_dir.path().string()) +
                 " DUSKHARBOR_URL=" + server.url() + " DUSKHARBOR_SCREENSHOT=" + quote((out / "native.png").string()));
  EXPECT_EQ(native.status, 0);
  auto native_refused = load_picture(out / "native.png");
  ASSERT_TRUE(native_refused);
  double difference = 0;
  std::size_t count = 0;
  for (int y = 630; y < 662; ++y)
    for (int x = 0; x < 1152; ++x)
      for (int c = 0; c < 3; ++c) {
        std::size_t i = (static_cast<std::size_t>(y) * 1152 + x) * 4 + c;
        difference += std::abs(int(native_refused->rgba[i]) - int(refused.rgba[i]));
        ++count;
      }
  EXPECT_LT(difference / count, 2.0);
}

namespace {

// The display's DPI of the Wine prefix for as long as it lives, then 96 again. Wine's versions read it
// from one or another of these keys; all of them are set.
class WineDpi {
 public:
  WineDpi(std::function<void(const std::string&)> reg, int dpi) : reg_(std::move(reg)) { set(dpi); }
  ~WineDpi() { set(96); }

 private:
  void set(int dpi) {
    for (const char* key : {"HKCU\\Control Panel\\Desktop", "HKCU\\Software\\Wine\\Fonts", "HKCC\\Software\\Fonts"})
      reg_("add '" + std::string(key) + "' /v LogPixels /t REG_DWORD /d " + std::to_string(dpi) + " /f");
    std::system("wineserver -w");
  }
  std::function<void(const std::string&)> reg_;
};

int luma(const Picture& p, int x, int y) {
  const unsigned char* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
}

}  // namespace

TEST_F(Windows, WindowAtOneAndAHalfInPointsWithTheSystemsCjkFont) {
  // A screen with room for the whole window at 150 %.
  Xvfb x({2048, 1536});
  ASSERT_TRUE(x.running());
  TempFolder dir, root, out;
  // The Windows side finds Chinese in the system's font folder (here Debian's CJK font under the name
  // of Windows's own), the rest in the faces.
  const std::filesystem::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  ASSERT_TRUE(std::filesystem::exists(cjk));
  auto installed = prefix / "drive_c/windows/Fonts/msyh.ttc";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file(cjk, installed, std::filesystem::copy_options::overwrite_existing);
  put_file(root / "notes.txt", "中文更新说明 日本語\n\nРусский текст\n");
  Nginx server(root.path());
  put_file(dir / "wowdata.txt", "C:\\Games\\World of Warcraft\\Data");
  {
    WineDpi dpi([&](const std::string& arguments) { wine("reg", arguments); }, 144);
    for (int attempt = 0; attempt < 2 && !std::filesystem::exists(out / "windows.png"); ++attempt)
      wine(exe("launcher/Duskharbor.exe"), "",
           "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(win(dir.path())) + " DUSKHARBOR_URL=" + server.url() +
               " DUSKHARBOR_SCREENSHOT=" + quote(win(out / "windows.png")));
  }
  std::filesystem::remove(installed);
  auto shot = load_picture(out / "windows.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1728u);
  EXPECT_EQ(shot->height, 1152u);

  // The same screen from the native build on a display scaled 150 %: the Chinese line matches it, glyph
  // for glyph, rather than showing replacement squares.
  Xvfb scaled({2048, 1536, 144});
  ASSERT_TRUE(scaled.running());
  TempFolder native_dir;
  put_file(native_dir / "wowdata.txt", "C:\\Games\\World of Warcraft\\Data");
  auto run =
      launch(DUSKHARBOR_BINARY, "DISPLAY=" + scaled.display() + " DUSKHARBOR_DIR=" + quote(native_dir.path().string()) +
                                    " DUSKHARBOR_URL=" + server.url() +
                                    " DUSKHARBOR_SCREENSHOT=" + quote((out / "native.png").string()));
  ASSERT_EQ(run.status, 0) << run.errors;
  auto native = load_picture(out / "native.png");
  ASSERT_TRUE(native);
  ASSERT_EQ(native->width, shot->width);
  // The first line of text in the notes column (806, 210)-(998, 470) points.
  const int x0 = 1209, x1 = 1497, y_end = 705;
  int y0 = 316;
  auto inked = [&](const Picture& p, int y) {
    int count = 0;
    for (int xx = x0; xx < x1; ++xx) count += luma(p, xx, y) > 110;
    return count > 3;
  };
  while (y0 < y_end && !inked(*native, y0)) ++y0;
  int y1 = y0;
  while (y1 < y_end && inked(*native, y1)) ++y1;
  ASSERT_GT(y1 - y0, 10) << "no Chinese line in the native picture";
  double difference = 0;
  for (int y = y0; y < y1; ++y)
    for (int xx = x0; xx < x1; ++xx) difference += std::abs(luma(*native, xx, y) - luma(*shot, xx, y));
  difference /= (y1 - y0) * (x1 - x0);
  RecordProperty("cjk_line_difference", std::to_string(difference));
  EXPECT_LT(difference, 6.0);
}

// The folder lock on Windows: a second start wakes the holder, a killed holder blocks nothing, and the
// folder, which does not exist, is not made. The free-space check names the volume as Windows does.
TEST_F(Windows, OneUpdaterPerFolderAndTheVolumeByItsDrive) {
  TempFolder dir, out;
  auto probes = exe("launcher/tests/windows/probes.exe");
  auto folder = dir / "Game Folder";
  std::string command = "exec wine " + quote(probes.string()) + " hold " + quote(win(folder)) + " " +
                        quote(win(out / "woken")) + " >" + quote((out / "held").string()) + " 2>/dev/null";
  pid_t holder = fork();
  if (holder == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 3000 && get_file(out / "held").find("held") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(get_file(out / "held"), "held\r\n");
  EXPECT_EQ(wine(probes, "lock " + quote(win(folder))), "woken\n");
  for (int i = 0; i < 500 && !std::filesystem::exists(out / "woken"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(out / "woken"));
  // Windows does not tell letter cases apart, nor the two separators.
  std::string other = win(folder);
  for (char& c : other) c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(wine(probes, "lock " + quote(other)), "woken\n");

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // A Wine start right after a kill now and then prints nothing at all; only what it prints counts.
  std::string after;
  for (int attempt = 0; attempt < 3 && after.empty(); ++attempt) after = wine(probes, "lock " + quote(win(folder)));
  EXPECT_EQ(after, "taken\n");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(wine(probes, "volume " + quote(win(folder))), "Z:\\ room\n");
}

// Wine at 150 % on a 1920 × 1080 desktop: the window takes the largest scale that fits, as natively.
TEST_F(Windows, WindowFitsALaptopScreenAtOneAndAHalf) {
  Xvfb x({1920, 1080});
  ASSERT_TRUE(x.running());
  TempFolder dir, out;
  put_file(dir / "wowdata.txt", "C:\\Games\\World of Warcraft\\Data");
  {
    WineDpi dpi([&](const std::string& arguments) { wine("reg", arguments); }, 144);
    for (int attempt = 0; attempt < 2 && !std::filesystem::exists(out / "windows.png"); ++attempt)
      wine(exe("launcher/Duskharbor.exe"), "",
           "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(win(dir.path())) +
               " DUSKHARBOR_URL=http://127.0.0.1:" + std::to_string(closed_port()) +
               "/ DUSKHARBOR_SCREENSHOT=" + quote(win(out / "windows.png")));
  }
  auto shot = load_picture(out / "windows.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 1620u);
  EXPECT_EQ(shot->height, 1080u);
}

// The Windows launcher itself: a second start on the folder ends at once with status 0 while the first
// runs on; once the first is killed, the next start opens its window.
TEST_F(Windows, SecondLauncherOnAFolderEndsAtOnce) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder dir, out;
  put_file(dir / "wowdata.txt", "C:\\Games\\World of Warcraft\\Data");
  std::string environment = "DISPLAY=" + x.display() + " DUSKHARBOR_DIR=" + quote(win(dir.path())) +
                            " DUSKHARBOR_URL=http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  std::string command =
      environment + " exec wine " + quote(exe("launcher/Duskharbor.exe").string()) + " >/dev/null 2>&1";
  pid_t first = fork();
  if (first == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Ender {
    pid_t& pid;
    ~Ender() {
      if (pid > 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } ender{first};
  // The first has its window before the second starts.
  ASSERT_NE(x.find_window("^Duskharbor$", 60), 0u);
  // A second window would photograph itself and close; ending without the picture is ending at once.
  wine(exe("launcher/Duskharbor.exe"), "", environment + " DUSKHARBOR_SCREENSHOT=" + quote(win(out / "second.png")));
  EXPECT_EQ(status_, 0);
  EXPECT_FALSE(std::filesystem::exists(out / "second.png"));
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first runs on

  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  first = -1;
  for (int attempt = 0; attempt < 2 && !std::filesystem::exists(out / "third.png"); ++attempt)
    wine(exe("launcher/Duskharbor.exe"), "", environment + " DUSKHARBOR_SCREENSHOT=" + quote(win(out / "third.png")));
  EXPECT_TRUE(load_picture(out / "third.png"));
}

// The data-folder dialog's "Browse…": the system's folder picker opens as a window of its own, and
// Escape closes it without a choice. The details report goes on the system's clipboard, lines and all.
TEST_F(Windows, FolderPickerOpensAndEscapeClosesItAndTheClipboardTakesText) {
  Xvfb x;
  ASSERT_TRUE(x.running());
  TempFolder out;
  std::string command = "DISPLAY=" + x.display() + " exec timeout -k 5 90 wine " +
                        quote(exe("launcher/tests/windows/probes.exe").string()) + " picker >" +
                        quote((out / "picker.txt").string()) + " 2>/dev/null";
  pid_t probe = fork();
  if (probe == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  unsigned long picker = x.find_window("^Choose your WoW Data folder$", 60);
  EXPECT_NE(picker, 0u);
  int status = -1;
  for (int attempt = 0; picker != 0 && attempt < 20 && waitpid(probe, &status, WNOHANG) == 0; ++attempt) {
    output_of("DISPLAY=" + x.display() + " xdotool windowfocus --sync " + std::to_string(picker) +
              " key Escape 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (status == -1) waitpid(probe, &status, 0);
  std::string said = get_file(out / "picker.txt");
  std::erase(said, '\r');
  EXPECT_EQ(said, "cancelled\n");

  EXPECT_EQ(wine(exe("launcher/tests/windows/probes.exe"), "clipboard " + quote("Server: http://a@host/\nStatus: ok")),
            "Server: http://a@host/|Status: ok\n");
}
