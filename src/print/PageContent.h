#pragma once

#include <QImage>

#include <string>
#include <vector>

// The order as the printed page shows it, read from the registration window at the
// moment of printing. Texts are UTF-8 bytes.
struct PageContent {
    std::string orderDate;
    QImage logo;
    std::vector<std::string> agentLines;

    std::string nameLabel;
    std::string name;
    std::string companyLabel;
    std::string company;
    std::string addressLabel;
    std::vector<std::string> addressLines;
    std::string phoneLabel;
    std::string phone;
    std::string faxLabel;
    std::string fax;
    std::string emailLabel;
    std::string email;

    std::string usersLabel;
    int users = 0;
    std::string priceEachCaption;
    std::string copiesLabel;
    int copies = 0;
    std::string copiesCaption;
    std::string totalLabel;
    double orderTotal = 0;

    std::string paymentTypeLabel;
    std::string paymentType;
    bool byCard = false;
    std::string cardNameLabel;
    std::string cardName;
    std::string cardNoLabel;
    std::string cardNo;
    std::string cardExpiryLabel;
    std::string cardExpiry;

    std::string commentsLabel;
    std::vector<std::string> commentLines;
};
