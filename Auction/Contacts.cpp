/*
 * Turns each look-up into a criteria text, which QueryContacts joins to the shared select and
 * sends through the stored gateway. Class() describes the members to automation callers and
 * creates objects with no gateway yet, so Configure has to come before either look-up.
 */
#include "Auction/Contacts.h"

#include "Auction/internal/Errors.h"
#include "Auction/internal/Queries.h"
#include "automation/hosting/MemberTable.h"
#include "data/SqlText.h"

namespace vendaro {

using automation::In;
using automation::Method;
using automation::Obj;

const automation::ClassInfo& Contacts::Class() {
  static const automation::InterfaceInfo kInterface{
      u"_Contacts",
      "{2b5e5f65-20bf-42ce-9e51-4d320e88f5bb}",
      {1, 0},
      {Method(u"Configure", &ContactsInterface::Configure, {In(u"Auction", Obj(u"IAuction"))}),
       Method(u"GetContact", &ContactsInterface::GetContact, Obj(u"Recordset"), {In(u"ContactID")}),
       Method(u"GetContactByEmail", &ContactsInterface::GetContactByEmail, Obj(u"Recordset"),
              {In(u"Email")})}};

  static const automation::ClassInfo kClass{
      u"Contacts",
      "{9e949c15-3ff0-4477-bcab-0413b43b3aed}",
      u"Vendaro.Contacts",
      {&kInterface},
      [] { return automation::ObjectRef(std::make_shared<Contacts>()); }};
  return kClass;
}

// The result is False on success too, so callers cannot use it as a status. A second call replaces
// the gateway.
bool Contacts::Configure(Gateway Auction) {
  gateway_ = std::move(Auction);
  return false;
}

automation::ObjectRef Contacts::GetContact(int32_t ContactID) {
  return QueryContacts(internal::ContactCondition(ContactID), u"", false);
}

automation::ObjectRef Contacts::GetContactByEmail(std::u16string Email) {
  // Checked here as well as in QueryContacts, because SafeSQL is called on the gateway before the
  // statement is built.
  const Gateway& gateway = internal::Configured(gateway_, u"Contacts");
  // Doubling keeps an apostrophe inside the quotes: o'brien is sent as 'o''brien'.
  return QueryContacts(u"Email='" + gateway->SafeSQL(std::move(Email)) + u"'", u"", false);
}

automation::ObjectRef Contacts::QueryContacts(std::u16string_view criteria,
                                              std::u16string_view sort, bool UseCursors) {
  return internal::Configured(gateway_, u"Contacts")
      ->Execute(internal::SelectStatement(internal::kContactsQuery, criteria, sort), UseCursors);
}

}  // namespace vendaro
