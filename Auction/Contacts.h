// Contacts looks registered contacts up by number or e-mail address and hands
// each result back as an open, disconnected, read-only recordset obtained
// through the gateway (empty when nothing matches). It keeps nothing but its
// gateway reference; a look-up before Configure raises 91. It lives on its
// creating thread.
#pragma once

#include <memory>
#include <string>

#include "Auction/IAuction.h"
#include "automation/hosting/Object.h"

namespace vendaro {

// _Contacts, in slot order.
class ContactsInterface {
 public:
  virtual ~ContactsInterface() = default;
  virtual bool Configure(Gateway Auction) = 0;
  virtual automation::ObjectRef GetContact(int32_t ContactID) = 0;
  virtual automation::ObjectRef GetContactByEmail(std::u16string Email) = 0;
};

class Contacts : public automation::Object, public ContactsInterface {
 public:
  // The class's identity and member tables.
  static const automation::ClassInfo& Class();
  const automation::ClassInfo& class_info() const override { return Class(); }

  bool Configure(Gateway Auction) override;
  automation::ObjectRef GetContact(int32_t ContactID) override;
  automation::ObjectRef GetContactByEmail(std::u16string Email) override;

 private:
  // "select * FROM Contacts", then the criteria and the sort text when given.
  automation::ObjectRef QueryContacts(std::u16string_view criteria, std::u16string_view sort,
                                      bool UseCursors);

  Gateway gateway_;
};

}  // namespace vendaro
