#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct DBConnectionArgs;

// The distributor's database-creation mode: "createsilent" (any case) or any first argument
// containing "create" (interactive), then the back end ("Firebird", "MySQL", "SQLServer", any
// case) and its values by position. The password position of the command line may stay
// empty; the password then comes from the environment variable VIREONIX_DB_PASSWORD, which
// is removed from the environment once read.
namespace vx::hub {

// What the interactive form asks and shows; replaced in tests.
class CreationPrompts
{
public:
    virtual ~CreationPrompts() = default;
    // "Distributor has been started in database-creation mode. Do you want to continue?"
    virtual bool askToContinue();
    // One-line input titled "VelkDatabaseCreator"; a cancelled input gives an empty text.
    virtual QString askValue(const QString& label, const QString& preset, bool password);
    virtual void showCritical(const QString& title, const QString& text);
};

// Runs the layout creation ("2.2") for the collected arguments; DatabaseCreator by default.
using LayoutCreation = std::function<int(const QString& version, const DBConnectionArgs& args, QString& error)>;

struct CreationResult
{
    int code = 0;          // 0 created or nothing to do, -1 unknown type or creation failed
    bool declined = false; // the interactive question was answered with No
};

// `arguments` without the program name.
CreationResult runCreationMode(const QStringList& arguments, CreationPrompts& prompts,
                               const LayoutCreation& create);

// 0 when the database was created (or the first argument holds no "create"), -1 otherwise.
// Ends the process with 0 when the interactive question is answered with No.
int createDatabase(int argc, char* argv[]);

// True when the first argument selects the silent form.
bool isSilentMode(const QStringList& arguments);

// Removes the empty log files of this program made in the last 60 seconds from the log
// folder of the machine-wide data folder.
void deleteDBCreateSuccessLogFile();

} // namespace vx::hub
