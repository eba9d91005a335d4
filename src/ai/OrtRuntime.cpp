/*
 * Sets up ONNX Runtime and handles model input and output for the program's inference engines. The
 * process-wide API table is initialised once in api(). Each OrtRuntime then makes its environment
 * and session options on first use, under the `making` mutex. It also hands out one RunOptions
 * object whose terminate flag interrupt() and resume() drive under the `running` mutex, so a stop
 * asked for before that object exists still takes effect. The free helpers read a session's names,
 * shapes and "names" metadata, check that input 0 takes a planar RGB picture, and run a model over
 * a caller-owned float buffer. Failures are thrown as Ort::Exception or kept as an engine's last
 * error.
 */
#include "ai/OrtRuntime.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QtDebug>

#include <array>
#include <string>

namespace Quillmark {

namespace {

// 2 * 1024 * 1024 * 1024 = 2147483648 bytes; making the first factor qint64 keeps the whole
// product out of int, where it would overflow.
constexpr qint64 largestModelFile = qint64(2) * 1024 * 1024 * 1024;

// ORTCHAR_T is wchar_t on Windows, so the path goes as a wide string there; elsewhere it is char,
// and QFile::encodeName gives the path in the local file-name encoding.
std::basic_string<ORTCHAR_T> toOrtPath(const QString &path)
{
#ifdef _WIN32
    return path.toStdWString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// ORT_API_MANUAL_INIT leaves the C++ wrappers without a table until Ort::InitApi is called, so
// that call happens here and only when the library served the requested version.
const OrtApi *initialiseApi()
{
    const OrtApi *table = OrtGetApiBase()->GetApi(OrtRuntime::apiVersion);
    if (table)
        Ort::InitApi(table);
    return table;
}

} // namespace

const OrtApi &OrtRuntime::api()
{
    // Thread-safe one-time set-up; a library too old for the API version leaves
    // the table null and every engine construction then fails the same way.
    static const OrtApi *table = initialiseApi();
    // The static stays null after a failed set-up, so every later call throws this same message
    // again instead of retrying.
    if (!table) {
        throw Ort::Exception("ONNX Runtime " + std::string(OrtGetApiBase()->GetVersionString())
                                 + " does not provide API version " + std::to_string(apiVersion),
                             ORT_FAIL);
    }
    return *table;
}

OrtRuntime::OrtRuntime(const char *logId, std::optional<OrtLanguageProjection> projection)
    : logId(logId), projection(projection)
{
    // The wrappers release their objects through the API table, also the
    // empty ones an engine that never loaded a model leaves behind.
    api();
}

OrtRuntime::~OrtRuntime() = default;

void OrtRuntime::makeObjects()
{
    const std::lock_guard<std::mutex> lock(making);
    // Both objects are assigned together at the end of this method, with the environment last, so
    // a made environment also means made options.
    if (environment)
        return;
    api();
    // Made into locals first: a failure leaves nothing half made, and the next
    // call tries again.
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, logId);
    if (projection)
        Ort::ThrowOnError(api().SetLanguageProjection(env, *projection));
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(intraOpThreads);
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
#ifdef QUILLMARK_ORT_NO_ARENA
    // Instrumented test builds: every tensor gets an allocation of its own, so a
    // read past the end of one is caught by the address sanitizer.
    options.DisableCpuMemArena();
#endif
    // Only after every runtime call above has succeeded are the members assigned; an exception
    // before this point leaves both empty.
    sessionOptions = std::move(options);
    environment = std::move(env);
}

Ort::Env &OrtRuntime::env()
{
    makeObjects();
    return environment;
}

Ort::SessionOptions &OrtRuntime::options()
{
    makeObjects();
    return sessionOptions;
}

bool OrtRuntime::hasEnvironment() const
{
    const std::lock_guard<std::mutex> lock(making);
    return bool(environment);
}

// The size check uses the file's size when the check runs; the runtime itself then reads the file.
std::unique_ptr<Ort::Session> OrtRuntime::createSession(const QString &modelPath)
{
    // Only a regular file is handed to the runtime: a named pipe would block
    // the loading thread for good and a device never ends. A model file holds
    // one protocol buffer, which cannot exceed 2 GiB (larger weights live in
    // files of their own beside it).
    const QFileInfo info(modelPath);
    if (!info.isFile())
        throw Ort::Exception("the model is not a regular file", ORT_NO_SUCHFILE);
    if (info.size() > largestModelFile)
        throw Ort::Exception("the model file is larger than 2 GiB", ORT_INVALID_PROTOBUF);
    const std::basic_string<ORTCHAR_T> path = toOrtPath(modelPath);
    return std::make_unique<Ort::Session>(env(), path.c_str(), options());
}

// If interrupt() came before the first run, the new options are created already terminated, which
// is how a stop asked for while a picture is read still reaches the run. The object is only
// created here, never replaced, so the returned reference stays valid for the runtime's life.
Ort::RunOptions &OrtRuntime::startRun()
{
    const std::lock_guard<std::mutex> lock(running);
    if (!runs) {
        runs = std::make_unique<Ort::RunOptions>();
        if (stopping)
            runs->SetTerminate();
    }
    return *runs;
}

// The flag covers runs whose options are not made yet; SetTerminate on existing options reaches a
// run already inside Session::Run.
void OrtRuntime::interrupt()
{
    const std::lock_guard<std::mutex> lock(running);
    stopping = true;
    if (runs)
        runs->SetTerminate();
}

void OrtRuntime::resume()
{
    const std::lock_guard<std::mutex> lock(running);
    stopping = false;
    if (runs)
        runs->UnsetTerminate();
}

bool OrtRuntime::stopRequested()
{
    const std::lock_guard<std::mutex> lock(running);
    return stopping;
}

// Each extent is checked before multiplying, so the product can neither pass the buffer size nor
// overflow size_t. For example, {1, 3, 640, 640} gives 1, 3, 1920 and then 1228800 floats needed.
// A dynamic extent (-1) is refused, and a zero extent makes the count 0.
Ort::Value OrtRuntime::wrapFloatTensor(std::vector<float> &buffer, std::span<const int64_t> shape)
{
    size_t needed = 1;
    for (int64_t extent : shape) {
        if (extent < 0 || (extent > 0 && needed > buffer.size() / size_t(extent)))
            throw Ort::Exception("tensor shape does not fit its buffer", ORT_INVALID_ARGUMENT);
        needed *= size_t(extent);
    }
    if (needed > buffer.size())
        throw Ort::Exception("tensor shape does not fit its buffer", ORT_INVALID_ARGUMENT);
    const Ort::MemoryInfo memoryInfo = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return Ort::Value::CreateTensor<float>(memoryInfo, buffer.data(), buffer.size(), shape.data(),
                                           shape.size());
}

// The allocated name is freed when its temporary ends, so it is copied into a std::string first.
std::vector<std::string> sessionInputNames(Ort::Session &session)
{
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<std::string> names;
    for (size_t i = 0; i < session.GetInputCount(); ++i)
        names.emplace_back(session.GetInputNameAllocated(i, allocator).get());
    return names;
}

std::vector<std::string> sessionOutputNames(Ort::Session &session)
{
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<std::string> names;
    for (size_t i = 0; i < session.GetOutputCount(); ++i)
        names.emplace_back(session.GetOutputNameAllocated(i, allocator).get());
    return names;
}

// The pointers borrow the strings' buffers: changing or destroying `names` leaves them dangling.
std::vector<const char *> namePointers(const std::vector<std::string> &names)
{
    std::vector<const char *> pointers;
    pointers.reserve(names.size());
    for (const std::string &name : names)
        pointers.push_back(name.c_str());
    return pointers;
}

QString joinedNames(const std::vector<std::string> &names)
{
    QStringList list;
    for (const std::string &name : names)
        list << QString::fromStdString(name);
    return list.join(QStringLiteral(", "));
}

bool keepEngineError(QString &error, const char *operation, const QString &message, bool log)
{
    error = message;
    if (log)
        qWarning("%s: %s", operation, qUtf8Printable(message));
    return false;
}

// A stopped run throws the same way as any other failure, so the stop flag, not the exception,
// decides which message is kept.
bool keepRunError(QString &error, const char *operation, OrtRuntime &ort, const std::exception &thrown)
{
    if (ort.stopRequested())
        return keepEngineError(error, operation, QStringLiteral("the run was stopped"), false);
    return keepEngineError(error, operation, QString::fromUtf8(thrown.what()));
}

namespace {

// A sequence or map input yields an empty shape, which pictureInputProblem accepts as of unknown
// rank.
std::vector<int64_t> tensorShape(const Ort::TypeInfo &type)
{
    if (type.GetONNXType() != ONNX_TYPE_TENSOR)
        return {};
    return type.GetTensorTypeAndShapeInfo().GetShape();
}

} // namespace

QStringList modelMetadataClassNames(Ort::Session &session)
{
    // Takes every quoted run of text in order and ignores the keys: "{0: 'person', 1: 'car'}"
    // gives person, car.
    static const QRegularExpression quoted(QStringLiteral("['\"]([^'\"]+)['\"]"));
    QStringList result;
    try {
        Ort::AllocatorWithDefaultOptions allocator;
        const Ort::ModelMetadata metadata = session.GetModelMetadata();
        const auto keys = metadata.GetCustomMetadataMapKeysAllocated(allocator);
        // The keys are searched first, so "names" is only looked up when the model declares it;
        // the first match ends the loop.
        for (const auto &key : keys) {
            if (std::string(key.get()) != "names")
                continue;
            const auto value = metadata.LookupCustomMetadataMapAllocated("names", allocator);
            if (!value)
                break;
            auto matches = quoted.globalMatch(QString::fromUtf8(value.get()));
            while (matches.hasNext())
                result.append(matches.next().captured(1));
            break;
        }
    } catch (const std::exception &) {
        // Unreadable metadata leaves the names read so far.
    }
    return result;
}

std::vector<int64_t> sessionInputShape(const Ort::Session &session, size_t index)
{
    return tensorShape(session.GetInputTypeInfo(index));
}

std::vector<int64_t> sessionOutputShape(const Ort::Session &session, size_t index)
{
    return tensorShape(session.GetOutputTypeInfo(index));
}

QString pictureInputProblem(const std::vector<int64_t> &shape)
{
    if (shape.empty())
        return {};
    QStringList extents;
    for (int64_t extent : shape)
        extents << (extent < 0 ? QStringLiteral("?") : QString::number(extent));
    const QString text = QLatin1Char('[') + extents.join(QLatin1Char(',')) + QLatin1Char(']');
    if (shape.size() != 4)
        return QStringLiteral("the model's input %1 is not a picture [1, 3, height, width]").arg(text);
    // [1, 640, 640, 3] is channels last (shape[3] is 3, shape[1] is not). [1, 1, 224, 224] is
    // refused without that suffix. [1, -1, -1, -1] passes because dynamic extents are negative.
    const bool channelsLast = shape[3] == 3 && shape[1] != 3;
    if (channelsLast || (shape[1] > 0 && shape[1] != 3)) {
        return QStringLiteral("the model's input %1 is not a planar RGB picture [1, 3, height, width]%2")
            .arg(text, channelsLast ? QStringLiteral(" (channels last)") : QString());
    }
    // Dynamic extents (-1) are never over the limit, so only stated sizes are refused.
    if (shape[2] > largestPictureInputSide || shape[3] > largestPictureInputSide)
        return QStringLiteral("the model's input of %1 x %2 pixels is too large").arg(shape[3]).arg(shape[2]);
    return {};
}

QString readPictureInputSize(const Ort::Session &session, int &width, int &height)
{
    const std::vector<int64_t> input = sessionInputShape(session, 0);
    if (const QString problem = pictureInputProblem(input); !problem.isEmpty())
        return problem;
    // The rank is checked again because an empty shape (unknown rank) passes pictureInputProblem
    // and has no extents to read.
    if (input.size() == 4 && input[2] > 0)
        height = int(input[2]);
    if (input.size() == 4 && input[3] > 0)
        width = int(input[3]);
    return {};
}

std::vector<Ort::Value> runOnPicture(Ort::Session &session, Ort::RunOptions &options, const std::string &inputName,
                                     std::vector<float> &tensor, int width, int height,
                                     const std::vector<std::string> &outputNames)
{
    // If `tensor` holds fewer than 3 * height * width floats, wrapFloatTensor throws before the
    // model runs.
    const std::array<int64_t, 4> shape{1, 3, height, width};
    Ort::Value input = OrtRuntime::wrapFloatTensor(tensor, shape);
    const char *inputNames[] = {inputName.c_str()};
    const std::vector<const char *> names = namePointers(outputNames);
    // The outputs come back in the order of outputNames, and `names` lives until Run returns.
    return session.Run(options, inputNames, &input, 1, names.data(), names.size());
}

} // namespace Quillmark
