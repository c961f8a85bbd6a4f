#include "Admin.h"

#include "ApiError.h"
#include "Auth.h"
#include "Database.h"
#include "Organizations.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Shorter passwords are refused: nothing else stands between a guessed
// password and the organization's records.
constexpr qsizetype kShortestPassword = 8;
// No stored address is longer than this (sign-in looks a longer one up as no one).
constexpr qsizetype kLongestEmail = 320;

// A refusal or failure with its plain message for the person at the terminal.
struct Refused : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const QString &message)
{
    throw Refused(message.toStdString());
}

QString normalisedEmail(const QString &given)
{
    const QString email = given.trimmed().toLower();
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at < 1 || at == email.size() - 1 || email.size() > kLongestEmail ||
        email.contains(QRegularExpression(QStringLiteral("\\s"))))
        refuse(QStringLiteral("\"%1\" is not an e-mail address").arg(given));
    return email;
}

QString requiredText(const QCommandLineParser &parser, const QString &option)
{
    const QString value = parser.value(option).trimmed();
    if (value.isEmpty())
        refuse(QStringLiteral("--%1 is required").arg(option));
    return value;
}

// One line from standard input, without its line end; echo off on a terminal.
std::optional<QString> readLine(bool terminal, const char *prompt)
{
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool read = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!read)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromStdString(line);
    sodium_memzero(line.data(), line.size());
    return text;
}

// The new password for `email`: TILMORA_ADMIN_PASSWORD, else standard input
// (asked twice on a terminal, so a typing slip is caught).
QString newPassword(const QString &email)
{
    QString password;
    if (qEnvironmentVariableIsSet("TILMORA_ADMIN_PASSWORD")) {
        password = qEnvironmentVariable("TILMORA_ADMIN_PASSWORD");
    } else {
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        const std::string prompt = "Password for " + email.toStdString() + ": ";
        const std::optional<QString> first = readLine(terminal, prompt.c_str());
        if (!first)
            refuse(QStringLiteral("no password on standard input (or in TILMORA_ADMIN_PASSWORD)"));
        password = *first;
        if (terminal) {
            const std::optional<QString> again = readLine(terminal, "The same password again: ");
            if (!again || *again != password)
                refuse(QStringLiteral("the two passwords differ; nothing was changed"));
        }
    }
    if (password.size() < kShortestPassword)
        refuse(QStringLiteral("the password must have at least %1 characters").arg(kShortestPassword));
    return password;
}

void requireSchema(const Database &db)
{
    if (db.scalar(QStringLiteral("SELECT to_regclass('public.organizations') IS NULL")).toBool())
        refuse(QStringLiteral("the database holds no Tilmora schema yet: load the migrations first"));
}

struct Account
{
    QString id;
    bool created = false;
};

// The password hash for a new account of `email`, asked for before any transaction
// opens (a person may take a while to type it); empty when the account exists.
QString newAccountHash(const Database &db, const QString &email)
{
    if (db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM auth.users WHERE email = $1)"), {email}).toBool())
        return {};
    return Auth::hashPassword(newPassword(email));
}

// The account of `email`, made with the password hash `hash` when there is none.
Account accountFor(Database &db, const QString &email, const QString &name, const QString &hash)
{
    const QJsonValue existing = db.scalar(QStringLiteral("SELECT id FROM auth.users WHERE email = $1"), {email});
    if (existing.isString())
        return {existing.toString(), false};
    if (hash.isEmpty())
        refuse(QStringLiteral("the account of %1 went away meanwhile; nothing was changed").arg(email));
    Account account{Database::newId(), true};
    db.exec(
        QStringLiteral("INSERT INTO auth.users (id, email, encrypted_password, email_confirmed_at, "
                       "raw_user_meta_data) VALUES ($1::uuid, $2, $3, now(), jsonb_build_object('name', $4::text))"),
        {account.id, email, hash, name});
    db.exec(QStringLiteral("INSERT INTO public.user_profiles (id, display_name, email) VALUES ($1::uuid, $2, $3)"),
            {account.id, name, email});
    return account;
}

// Makes `account` an active member of `org` holding `roleId` on the farm `farmId`
// (every farm when empty).
void addMembership(Database &db, const QString &org, const QString &accountId, const QString &roleId,
                   const QString &farmId)
{
    const QString membership = Database::newId();
    db.exec(QStringLiteral("INSERT INTO public.organization_memberships (id, organization_id, user_id) "
                           "VALUES ($1::uuid, $2::uuid, $3::uuid)"),
            {membership, org, accountId});
    db.exec(QStringLiteral("INSERT INTO public.membership_roles (membership_id, role_id, resource_scope_id) "
                           "VALUES ($1::uuid, $2::uuid, $3::uuid)"),
            {membership, roleId, farmId.isEmpty() ? QVariant() : QVariant(farmId)});
}

QString accountLine(const QString &what, const QString &email, const QString &name, const Account &account)
{
    return QStringLiteral("%1 %2 (%3): %4 account %5")
        .arg(what, email, name, account.created ? QStringLiteral("new") : QStringLiteral("existing"), account.id);
}

bool isUuid(const QString &text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull();
}

// The organization (when `org` is empty) or the farm of `org` that `given` names or
// identifies: exactly one, or a plain refusal.
QJsonObject findOne(const Database &db, const QString &given, const QString &org, const QString &what)
{
    const QString from =
        org.isEmpty() ? QStringLiteral("SELECT id, name FROM public.organizations WHERE $2::uuid IS NULL AND ")
                      : QStringLiteral("SELECT id, name FROM public.premises WHERE organization_id = $2::uuid AND ");
    const QVariant scope = org.isEmpty() ? QVariant() : QVariant(org);
    const QJsonArray rows =
        isUuid(given) ? db.query(from + QStringLiteral("id = $1::uuid"), {given.toLower(), scope})
                      : db.query(from + QStringLiteral("lower(btrim(name)) = lower(btrim($1))"), {given, scope});
    if (rows.isEmpty())
        refuse(QStringLiteral("no %1 is named \"%2\"").arg(what, given));
    if (rows.size() > 1)
        refuse(
            QStringLiteral("%1 %2s are named \"%3\": give the id of the one meant").arg(rows.size()).arg(what, given));
    return rows.first().toObject();
}

int createOrganization(const QCommandLineParser &parser)
{
    const QString name = requiredText(parser, QStringLiteral("name"));
    const QString email = normalisedEmail(requiredText(parser, QStringLiteral("owner-email")));
    const QString ownerName = requiredText(parser, QStringLiteral("owner-name"));
    Database db(requiredText(parser, QStringLiteral("database")));
    requireSchema(db);
    const auto nameTaken = [&] {
        return db
            .scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM public.organizations "
                                   "WHERE lower(btrim(name)) = lower(btrim($1)))"),
                    {name})
            .toBool();
    };
    const QString taken = QStringLiteral("an organization named \"%1\" already exists; nothing was changed").arg(name);
    // Checked before a password is asked for, and again under the lock.
    if (nameTaken())
        refuse(taken);
    const QString hash = newAccountHash(db, email);
    Database::Transaction tx(db);
    // Two commands at once must not both find the name free.
    db.exec(QStringLiteral("LOCK TABLE public.organizations IN SHARE ROW EXCLUSIVE MODE"));
    if (nameTaken())
        refuse(taken);
    const QString org = Database::newId();
    db.exec(QStringLiteral("INSERT INTO public.organizations (id, name) VALUES ($1::uuid, $2)"), {org, name});
    const QHash<QString, QString> roles = Organizations::addStandardRoles(db, org);
    const Account owner = accountFor(db, email, ownerName, hash);
    addMembership(db, org, owner.id, roles.value(QStringLiteral("Owner")), {});
    tx.commit();
    QStringList roleNames;
    for (const Organizations::RoleSpec &role : Organizations::standardRoles())
        roleNames.append(QString::fromLatin1(role.name));
    std::printf("organization \"%s\": %s\nroles: %s\n%s\n", qPrintable(name), qPrintable(org),
                qPrintable(roleNames.join(QStringLiteral(", "))),
                qPrintable(accountLine(QStringLiteral("owner"), email, ownerName, owner)));
    return 0;
}

int addMember(const QCommandLineParser &parser)
{
    const QString email = normalisedEmail(requiredText(parser, QStringLiteral("email")));
    const QString memberName = requiredText(parser, QStringLiteral("name"));
    const QString roleName = requiredText(parser, QStringLiteral("role"));
    Database db(requiredText(parser, QStringLiteral("database")));
    requireSchema(db);
    // Everything is checked before a password is asked for; the writes then take one transaction.
    const QJsonObject org =
        findOne(db, requiredText(parser, QStringLiteral("organization")), {}, QStringLiteral("organization"));
    const QString orgId = org.value(QStringLiteral("id")).toString();
    const QString orgName = org.value(QStringLiteral("name")).toString();
    const auto role = db.queryOne(QStringLiteral("SELECT id, name FROM public.roles WHERE organization_id = $1::uuid "
                                                 "AND lower(name) = lower(btrim($2))"),
                                  {orgId, roleName});
    if (!role) {
        const QJsonValue names = db.scalar(QStringLiteral("SELECT string_agg(name, ', ' ORDER BY created_at, name) "
                                                          "FROM public.roles WHERE organization_id = $1::uuid"),
                                           {orgId});
        refuse(QStringLiteral("%1 has no role named \"%2\" (its roles: %3)").arg(orgName, roleName, names.toString()));
    }
    QJsonObject farm;
    if (parser.isSet(QStringLiteral("farm")))
        farm =
            findOne(db, requiredText(parser, QStringLiteral("farm")), orgId, QStringLiteral("farm of %1").arg(orgName));
    const QJsonValue membership = db.scalar(QStringLiteral("SELECT m.status FROM public.organization_memberships m "
                                                           "JOIN auth.users u ON u.id = m.user_id "
                                                           "WHERE m.organization_id = $1::uuid AND u.email = $2"),
                                            {orgId, email});
    if (membership.isString())
        refuse(QStringLiteral("%1 already has a membership of %2 (%3); nothing was changed")
                   .arg(email, orgName, membership.toString()));
    const QString hash = newAccountHash(db, email);
    Database::Transaction tx(db);
    const Account account = accountFor(db, email, memberName, hash);
    addMembership(db, orgId, account.id, role->value(QStringLiteral("id")).toString(),
                  farm.value(QStringLiteral("id")).toString());
    tx.commit();
    const QString where = farm.isEmpty()
                              ? QStringLiteral("every farm")
                              : QStringLiteral("the farm \"%1\"").arg(farm.value(QStringLiteral("name")).toString());
    std::printf("%s\nrole %s of \"%s\" on %s\n",
                qPrintable(accountLine(QStringLiteral("member"), email, memberName, account)),
                qPrintable(role->value(QStringLiteral("name")).toString()), qPrintable(orgName), qPrintable(where));
    return 0;
}

int setPassword(const QCommandLineParser &parser)
{
    const QString email = normalisedEmail(requiredText(parser, QStringLiteral("email")));
    Database db(requiredText(parser, QStringLiteral("database")));
    requireSchema(db);
    const QJsonValue id = db.scalar(QStringLiteral("SELECT id FROM auth.users WHERE email = $1"), {email});
    if (!id.isString())
        refuse(QStringLiteral("no account has the e-mail %1").arg(email));
    const QString hash = Auth::hashPassword(newPassword(email));
    Database::Transaction tx(db);
    db.exec(QStringLiteral("UPDATE auth.users SET encrypted_password = $2, updated_at = now() WHERE id = $1::uuid"),
            {id, hash});
    // A reset password is often a leaked one: sign-ins made with the old one end.
    const qint64 ended = db.exec(QStringLiteral("UPDATE auth.refresh_tokens SET revoked_at = now(), updated_at = now() "
                                                "WHERE user_id = $1::uuid AND revoked_at IS NULL"),
                                 {id});
    tx.commit();
    std::printf("password set for %s; %lld refresh token(s) of earlier sign-ins ended\n", qPrintable(email),
                static_cast<long long>(ended));
    return 0;
}

void usage()
{
    std::fprintf(stderr, "usage: tilmora-localbackend admin COMMAND --database URL ...\n"
                         "  create-organization --name NAME --owner-email EMAIL --owner-name NAME\n"
                         "  add-member --organization NAME|ID --email EMAIL --name NAME --role ROLE [--farm NAME|ID]\n"
                         "  set-password --email EMAIL\n"
                         "A new account's password is read from TILMORA_ADMIN_PASSWORD or standard input.\n");
}

} // namespace

int runAdmin(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("The database (URL or connection string) as its owner."), QStringLiteral("url")});
    using Handler = int (*)(const QCommandLineParser &);
    Handler handler = nullptr;
    if (command == QLatin1String("create-organization")) {
        parser.addOptions(
            {{QStringLiteral("name"), QStringLiteral("The organization's name."), QStringLiteral("name")},
             {QStringLiteral("owner-email"), QStringLiteral("The owner's e-mail."), QStringLiteral("email")},
             {QStringLiteral("owner-name"), QStringLiteral("The owner's name."), QStringLiteral("name")}});
        handler = createOrganization;
    } else if (command == QLatin1String("add-member")) {
        parser.addOptions(
            {{QStringLiteral("organization"), QStringLiteral("The organization (name or id)."), QStringLiteral("org")},
             {QStringLiteral("email"), QStringLiteral("The member's e-mail."), QStringLiteral("email")},
             {QStringLiteral("name"), QStringLiteral("The member's name."), QStringLiteral("name")},
             {QStringLiteral("role"), QStringLiteral("One of the organization's roles."), QStringLiteral("role")},
             {QStringLiteral("farm"), QStringLiteral("The role on this farm only (name or id)."),
              QStringLiteral("farm")}});
        handler = addMember;
    } else if (command == QLatin1String("set-password")) {
        parser.addOption({QStringLiteral("email"), QStringLiteral("The account's e-mail."), QStringLiteral("email")});
        handler = setPassword;
    } else {
        usage();
        return 2;
    }
    // The first argument names the program, as the parser expects; "admin" stands in for it.
    if (!parser.parse(arguments.mid(1)) || !parser.positionalArguments().isEmpty()) {
        std::fprintf(
            stderr, "%s\n",
            qPrintable(parser.errorText().isEmpty() ? QStringLiteral("unexpected argument") : parser.errorText()));
        usage();
        return 2;
    }
    if (sodium_init() < 0) {
        std::fprintf(stderr, "libsodium failed to start\n");
        return 1;
    }
    try {
        return handler(parser);
    } catch (const Refused &e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (const ApiError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.body().value(QStringLiteral("message")).toString()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
