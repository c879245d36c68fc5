// Start-up to the first painted frame: the program (QApplication, start-up
// checks, plug-ins, the sample project, its model window) beside a minimal
// Qt program that opens one QOpenGLWidget and draws the sample's model with
// its first texture from arrays it reads itself. Each run is its own process
// (started by this program with the start time on its command line), the
// two kinds interleaved; the medians and their ratio are printed.
//
//   bench_startup [runs]          (needs a display; default 7 runs of each)

#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QOpenGLWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaApp.h"

namespace {

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string Sample() {
    return std::string(OV_SAMPLE_DIR) + "/vase.ovp";
}

// Prints the time since start and ends the process at once.
[[noreturn]] void Report(double startMs) {
    std::printf("%.3f\n", NowMs() - startMs);
    std::fflush(stdout);
    std::_Exit(0);
}

int RunOurs(int argc, char** argv, double startMs) {
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    StartupConfig config;
    config.programFolder = QString::fromUtf8(OV_BIN_DIR);
    config.programName = "OVStudio";
    COrvanaApp app(config);
    if (!app.InitInstance({QString::fromStdString(Sample())})) return 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto windows = app.MainFrame()->ModelWindows();
        if (!windows.empty() && windows.front()->View()->DisplayWidget()->FramesPainted() > 0) {
            glFinish();
            Report(startMs);
        }
    });
    poll.start(0);
    return QApplication::exec();
}

// The peer: the sample's triangles with their texture coordinates, read
// from the OBJ file with nothing but string parsing, and its first image.
class MinimalWidget : public QOpenGLWidget {
  public:
    explicit MinimalWidget(double startMs) : startMs(startMs) {
        QFile file(QString::fromStdString(std::string(OV_SAMPLE_DIR) + "/vase.obj"));
        if (!file.open(QIODevice::ReadOnly)) std::_Exit(1);
        std::vector<float> v, t;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.isEmpty()) continue;
            if (parts[0] == "v" && parts.size() >= 4) {
                for (int i = 1; i <= 3; ++i) v.push_back(parts[i].toFloat());
            } else if (parts[0] == "vt" && parts.size() >= 3) {
                t.push_back(parts[1].toFloat());
                t.push_back(parts[2].toFloat());
            } else if (parts[0] == "f" && parts.size() >= 4) {
                for (int i = 1; i <= 3; ++i) {
                    const QList<QByteArray> ids = parts[i].split('/');
                    const int vi = ids[0].toInt() - 1;
                    const int ti = ids.size() > 1 ? ids[1].toInt() - 1 : 0;
                    positions.insert(positions.end(), v.begin() + 3 * vi, v.begin() + 3 * vi + 3);
                    uvs.insert(uvs.end(), t.begin() + 2 * ti, t.begin() + 2 * ti + 2);
                }
            }
        }
        image = QImage(QString::fromStdString(std::string(OV_SAMPLE_DIR) + "/tiles.png"))
                    .convertToFormat(QImage::Format_RGBA8888)
                    .mirrored();
        setFormat(CModelDisplay::DisplayFormat());
    }

  protected:
    void initializeGL() override {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constBits());
    }
    void paintGL() override {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double aspect = height() > 0 ? double(width()) / height() : 1.0;
        glFrustum(-0.1 * aspect, 0.1 * aspect, -0.1, 0.1, 0.2, 20.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0.0f, -0.9f, -4.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, uvs.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(positions.size() / 3));
        glFinish();
        Report(startMs);
    }

  private:
    double startMs;
    std::vector<float> positions, uvs;
    QImage image;
    GLuint texture = 0;
};

int RunPeer(int argc, char** argv, double startMs) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    MinimalWidget widget(startMs);
    widget.resize(720, 540);
    widget.show();
    return QApplication::exec();
}

// Starts this program in the given mode and returns the time it printed.
double RunChild(const char* self, const char* mode) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const std::string start = std::to_string(NowMs());
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        execl(self, self, mode, start.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    close(pipefd[1]);
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    // The last line is the time (the program may print messages first).
    const size_t last = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
    return std::atof(out.c_str() + (last == std::string::npos ? 0 : last + 1));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--ours") return RunOurs(1, argv, std::atof(argv[2]));
    if (argc == 3 && std::string(argv[1]) == "--peer") return RunPeer(1, argv, std::atof(argv[2]));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        const double p = RunChild(argv[0], "--peer");
        const double o = RunChild(argv[0], "--ours");
        if (p < 0 || o < 0) {
            std::fprintf(stderr, "bench_startup: a run failed (is there a display?)\n");
            return 1;
        }
        peer.push_back(p);
        ours.push_back(o);
    }
    const double po = Median(ours), pp = Median(peer);
    std::printf("start to first model frame, median of %d runs each (interleaved)\n", runs);
    std::printf("  OVStudio on the sample     %8.1f ms\n", po);
    std::printf("  minimal QOpenGLWidget      %8.1f ms\n", pp);
    std::printf("  ratio ours / minimal       %8.2f x   (goal <= 1.3)\n", po / pp);
    return 0;
}
